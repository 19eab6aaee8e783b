#pragma once
// Start-up's services record over a test's parts, as the program's wiring
// builds it (src/program/app_services.cpp), with what the test has put
// under management by then: the launch-at-login facility and the
// background tasks (new ones when none are), and in the slots the start-up
// health record and the AppState. A test that puts one of them under
// management later builds the record again.

#include "app/app_services.hpp"
#include "app/background_tasks.hpp"
#include "app/startup_health.hpp"
#include "platform/app_handle.hpp"
#include "platform/launch_at_login.hpp"

namespace ql::test {

inline app::AppServices app_services(platform::AppHandle& app) {
  auto services = app::make_app_services(app.runtime, app.shell, app.events, app.settings);
  services.launch_at_login = app.state.try_get<platform::LaunchAtLogin>();
  if (auto tasks = app.state.try_get<app::BackgroundTasks>()) services.background_tasks = std::move(tasks);
  if (auto health = app.state.try_get<app::StartupHealth>()) services.startup_health->fill(std::move(health));
  if (auto shared = app.state.try_get<app::SharedAppState>()) services.app_state->fill(std::move(shared));
  return services;
}

}  // namespace ql::test
