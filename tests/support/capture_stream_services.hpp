#pragma once
// The capture client's stream services record over a test's parts, as the
// program's wiring builds it (src/program/capture_stream_services.cpp):
// over `cloud`, with the database the registry holds (a test that opens one
// later fills the slot itself).

#include <memory>

#include "capture_coordination/capture_stream_services.hpp"
#include "cloud/cloud_services.hpp"
#include "db/database.hpp"
#include "platform/app_handle.hpp"

namespace ql::test {

inline capture_coordination::CaptureStreamServices capture_stream_services(platform::AppHandle& app,
                                                                           cloud::CloudServices cloud) {
  capture_coordination::CaptureStreamServices services{.cloud = std::move(cloud)};
  if (auto database = app.state.try_get<db::Database>()) services.database->fill(database);
  return services;
}

}  // namespace ql::test
