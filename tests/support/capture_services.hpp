#pragma once
// The capture coordination's record over a test's cloud record, as the
// program's wiring builds it (src/program/capture_services.cpp): a capture
// state of its own, the claim token store the registry holds (none: a
// memory-only one), and, put under management, the inline capture
// commands' CaptureCoordination over it.

#include <memory>

#include "capture_coordination/capture_services.hpp"
#include "commands/capture_coordination_service.hpp"
#include "platform/app_handle.hpp"

namespace ql::test {

inline std::shared_ptr<capture_coordination::CaptureServices> manage_capture_services(
    platform::AppHandle& app, std::shared_ptr<cloud::CloudServices> cloud) {
  if (auto record = app.state.try_get<capture_coordination::CaptureServices>()) return record;
  auto capture = std::make_shared<capture_coordination::CaptureServices>(capture_coordination::make_capture_services(
      std::move(cloud), app.state.try_get<capture_coordination::ClaimTokenStore>()));
  app.state.manage(capture);
  app.state.manage<commands::CaptureCoordination>(std::make_shared<commands::CaptureCoordinationService>(capture));
  return capture;
}

}  // namespace ql::test
