#pragma once
// The window layer's, meeting detection's, start-up's, the language
// models' and dictation's services records over a test's parts, built as
// the program's wiring builds them (src/program/program_services.cpp): the
// window record with a dashboard navigation slot of its own, the meeting
// record with the tray facility and the desktop's windows the registry
// holds, the start-up record with what the registry holds
// (support/app_services.hpp), the language-model record with the
// recordings' text steps over it, the dictation record as
// support/dictation_services.hpp builds it. A test that goes through the
// command surface puts them under management with
// manage_program_services; one that calls the subsystems directly builds
// the record it needs and sets the fakes it uses on it.

#include <memory>

#include "core/managed_state.hpp"
#include "meeting/meeting_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/tray.hpp"
#include "post_processing/post_processing.hpp"
#include "support/app_services.hpp"
#include "support/dictation_services.hpp"
#include "support/llm_services.hpp"
#include "support/window_services.hpp"

namespace ql::test {

inline meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window) {
  auto meeting = meeting::make_meeting_services(app.runtime, app.events, app.settings, std::move(window));
  meeting.tray = app.state.try_get<platform::Tray>();
  return meeting;
}
inline meeting::MeetingServices meeting_services(platform::AppHandle& app) {
  return meeting_services(app, window_services(app));
}

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<app::AppServices> app;
  std::shared_ptr<llm::LlmServices> llm;
  std::shared_ptr<dictation::DictationServices> dictation;
};

// The records, put under management in `app`'s registry; `meeting` and
// `dictation` (when given) instead of ones built here, so that a test's
// fakes are in them. The language-model record is the one the registry
// holds already, if any (test::dictation_services builds over that one).
inline ProgramServices manage_program_services(platform::AppHandle& app,
                                               std::shared_ptr<meeting::MeetingServices> meeting = nullptr,
                                               std::shared_ptr<dictation::DictationServices> dictation = nullptr) {
  ProgramServices services;
  services.window = meeting ? std::make_shared<window::WindowServices>(meeting->window)
                            : std::make_shared<window::WindowServices>(window_services(app));
  services.meeting = meeting ? std::move(meeting)
                             : std::make_shared<meeting::MeetingServices>(meeting_services(app, *services.window));
  services.dictation = dictation
                           ? std::move(dictation)
                           : std::make_shared<dictation::DictationServices>(dictation_services(app, *services.window));
  services.app = std::make_shared<app::AppServices>(app_services(app));
  app.state.manage(services.window);
  app.state.manage(services.meeting);
  app.state.manage(services.app);
  services.llm = managed_llm_services(app);
  app.state.manage(std::make_shared<post_processing::RecordingTextSteps>(
      post_processing::summaries_recording_text_steps(*services.llm)));
  app.state.manage(services.dictation);
  return services;
}

}  // namespace ql::test
