// The capture coordination's services as the program wires them.

#include "commands/capture_coordination_service.hpp"
#include "program/program_services.hpp"

namespace ql::program {

std::shared_ptr<capture_coordination::CaptureServices> manage_capture_services(
    platform::AppHandle& app, std::shared_ptr<cloud::CloudServices> cloud) {
  auto capture = std::make_shared<capture_coordination::CaptureServices>(capture_coordination::make_capture_services(
      std::move(cloud), app.state.try_get<capture_coordination::ClaimTokenStore>()));
  app.state.manage(capture);
  app.state.manage<commands::CaptureCoordination>(std::make_shared<commands::CaptureCoordinationService>(capture));
  return capture;
}

}  // namespace ql::program
