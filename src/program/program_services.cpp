#include "program/program_services.hpp"

#include "platform/desktop_windows.hpp"
#include "platform/tray.hpp"
#include "program/llm_services.hpp"

namespace ql::program {

window::WindowServices window_services(platform::AppHandle& app) {
  return window::WindowServices{app.runtime, app.shell, app.events, app.settings,
                                std::make_shared<window::PendingDashboardNavigation>()};
}

meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window) {
  auto meeting = meeting::make_meeting_services(app.runtime, app.events, app.settings, std::move(window));
  meeting.tray = app.state.try_get<platform::Tray>();
  meeting.desktop_windows = app.state.try_get<platform::DesktopWindows>();
  return meeting;
}

ProgramServices manage_program_services(platform::AppHandle& app) {
  ProgramServices services;
  services.window = std::make_shared<window::WindowServices>(window_services(app));
  services.meeting = std::make_shared<meeting::MeetingServices>(meeting_services(app, *services.window));
  app.state.manage(services.window);
  app.state.manage(services.meeting);
  services.llm = std::make_shared<llm::LlmServices>(llm_services(app));
  app.state.manage(services.llm);
  manage_recording_text_steps(app, *services.llm);
  return services;
}

}  // namespace ql::program
