#pragma once
// The services records over a test's parts, built as the program's wiring
// builds them (src/program/program_services.cpp): the window record with a
// dashboard navigation slot of its own, the meeting record with the tray
// facility and the desktop's windows the registry holds, the transcription
// and model records (support/transcription_services.hpp). A test that goes through the
// command surface puts them under management with manage_program_services;
// one that calls the subsystems directly builds the record it needs and
// sets the fakes it uses on it.

#include <memory>

#include "core/managed_state.hpp"
#include "meeting/meeting_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/desktop_windows.hpp"
#include "platform/tray.hpp"
#include "support/transcription_services.hpp"
#include "support/window_services.hpp"

namespace ql::test {

inline meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window) {
  auto meeting = meeting::make_meeting_services(app.runtime, app.events, app.settings, std::move(window));
  meeting.tray = app.state.try_get<platform::Tray>();
  meeting.desktop_windows = app.state.try_get<platform::DesktopWindows>();
  return meeting;
}
inline meeting::MeetingServices meeting_services(platform::AppHandle& app) {
  return meeting_services(app, window_services(app));
}

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<transcription::TranscriptionServices> transcription;
  std::shared_ptr<models::ModelServices> models;
};

// Every record, put under management in `app`'s registry; `meeting` (when
// given) instead of one built here, so that a test's fakes are in it. A
// test puts its transcription and model fakes on the records it gets back.
inline ProgramServices manage_program_services(platform::AppHandle& app,
                                               std::shared_ptr<meeting::MeetingServices> meeting = nullptr) {
  ProgramServices services;
  services.window = meeting ? std::make_shared<window::WindowServices>(meeting->window)
                            : std::make_shared<window::WindowServices>(window_services(app));
  services.meeting = meeting ? std::move(meeting)
                             : std::make_shared<meeting::MeetingServices>(meeting_services(app, *services.window));
  services.transcription = std::make_shared<transcription::TranscriptionServices>(transcription_services(app));
  services.models = std::make_shared<models::ModelServices>(model_services(app, services.transcription));
  app.state.manage(services.window);
  app.state.manage(services.meeting);
  app.state.manage(services.transcription);
  app.state.manage(services.models);
  return services;
}

}  // namespace ql::test
