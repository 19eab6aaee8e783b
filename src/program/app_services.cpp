#include "program/program_services.hpp"

#include "platform/launch_at_login.hpp"

namespace ql::program {

app::AppServices app_services(platform::AppHandle& app) {
  auto services = app::make_app_services(app.runtime, app.shell, app.events, app.settings);
  services.launch_at_login = app.state.try_get<platform::LaunchAtLogin>();
  return services;
}

}  // namespace ql::program
