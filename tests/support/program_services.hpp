#pragma once
// The services records over a test's parts, built as the program's wiring
// builds them (src/program/program_services.cpp, cloud_services.cpp): the
// window record with a dashboard navigation slot of its own, the meeting
// record with the tray facility and the desktop's windows the registry
// holds, the transcription and model records
// (support/transcription_services.hpp), the start-up record with what the
// registry holds (support/app_services.hpp), the cloud's records with the
// sign-in's parts, the key store, the audio devices and the set-up's parts
// the registry holds (the slots of what it does not hold yet stay empty;
// test::sign_in, test::SimApiKeys and use_token_store fill them later), the
// language-model record, the dictation record as
// support/dictation_services.hpp builds it, over the transcription record,
// and the recording path's records over them as
// support/recording_services.hpp builds them. A test that goes through the
// command surface puts them under management with manage_program_services;
// one that calls the subsystems directly builds the record it needs and
// sets the fakes it uses on it.

#include <memory>

#include "auth/sign_in_services.hpp"
#include "core/managed_state.hpp"
#include "dazize_desktop/dazize_desktop_services.hpp"
#include "meeting/meeting_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/tray.hpp"
#include "support/app_services.hpp"
#include "support/capture_stream_services.hpp"
#include "support/capture_services.hpp"
#include "support/cloud_services.hpp"
#include "support/dictation_services.hpp"
#include "support/feedback_services.hpp"
#include "support/llm_services.hpp"
#include "support/provider_services.hpp"
#include "support/recording_services.hpp"
#include "support/transcription_services.hpp"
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

inline auth::SignInServices sign_in_services(platform::AppHandle& app, cloud::CloudServices cloud) {
  return auth::make_sign_in_services(std::move(cloud), app.shell, app.state.try_get<auth::TokenStore>());
}

struct ProgramServices {
  std::shared_ptr<window::WindowServices> window;
  std::shared_ptr<meeting::MeetingServices> meeting;
  std::shared_ptr<transcription::TranscriptionServices> transcription;
  std::shared_ptr<models::ModelServices> models;
  std::shared_ptr<app::AppServices> app;
  std::shared_ptr<cloud::CloudServices> cloud;
  std::shared_ptr<providers::ProviderServices> providers;
  std::shared_ptr<auth::SignInServices> sign_in;
  std::shared_ptr<llm::LlmServices> llm;
  std::shared_ptr<dictation::DictationServices> dictation;
  std::shared_ptr<feedback::FeedbackServices> feedback;
  std::shared_ptr<dazize_desktop::DazizeDesktopServices> dazize_desktop;
  std::shared_ptr<capture_coordination::CaptureStreamServices> capture_streams;
  std::shared_ptr<capture_coordination::CaptureServices> capture;
  RecordingPathServices recording_path;
};

// Every record, put under management in `app`'s registry; `meeting` and
// `dictation` (when given) instead of ones built here, so that a test's
// fakes are in them. A cloud, providers or language-model record the
// registry holds already (a test signed in first) is the one the others
// are built over (test::dictation_services builds over that one too). A
// test puts its transcription and model fakes on the records it gets back;
// the dictation record holds that transcription record unless it was given
// one of its own.
inline ProgramServices manage_program_services(platform::AppHandle& app,
                                               std::shared_ptr<meeting::MeetingServices> meeting = nullptr,
                                               std::shared_ptr<dictation::DictationServices> dictation = nullptr) {
  ProgramServices services;
  services.window = meeting ? std::make_shared<window::WindowServices>(meeting->window)
                            : std::make_shared<window::WindowServices>(window_services(app));
  services.meeting = meeting ? std::move(meeting)
                             : std::make_shared<meeting::MeetingServices>(meeting_services(app, *services.window));
  services.transcription = std::make_shared<transcription::TranscriptionServices>(transcription_services(app));
  services.models = std::make_shared<models::ModelServices>(model_services(app, services.transcription));
  services.dictation = dictation
                           ? std::move(dictation)
                           : std::make_shared<dictation::DictationServices>(dictation_services(app, *services.window));
  if (!services.dictation->transcription) services.dictation->transcription = services.transcription;
  services.app = std::make_shared<app::AppServices>(app_services(app));
  app.state.manage(services.window);
  app.state.manage(services.meeting);
  app.state.manage(services.transcription);
  app.state.manage(services.models);
  app.state.manage(services.app);
  services.cloud = managed_cloud_services(app);
  services.providers = managed_provider_services(app);
  services.sign_in = std::make_shared<auth::SignInServices>(sign_in_services(app, *services.cloud));
  services.llm = managed_llm_services(app);
  services.feedback = std::make_shared<feedback::FeedbackServices>(feedback_services(app, *services.cloud));
  app.state.manage(services.sign_in);
  app.state.manage(services.feedback);
  app.state.manage(services.dictation);
  // The SDK's commands see meeting detection's bridge slot, as in the
  // program; a test fills it with its own bridge.
  services.dazize_desktop = std::make_shared<dazize_desktop::DazizeDesktopServices>(
      dazize_desktop::DazizeDesktopServices{services.meeting->sdk_bridge, services.cloud});
  app.state.manage(services.dazize_desktop);
  services.capture_streams = std::make_shared<capture_coordination::CaptureStreamServices>(
      capture_stream_services(app, *services.cloud));
  app.state.manage(services.capture_streams);
  services.capture = manage_capture_services(app, services.cloud);
  services.recording_path = manage_recording_path_services(app);
  return services;
}

// Puts `store` where the program's sign-in wiring puts its token store: in
// the registry (as both kinds) and in the slots of the cloud and sign-in
// records the registry holds.
inline void use_token_store(platform::AppHandle& app, const std::shared_ptr<auth::TokenStore>& store) {
  app.state.manage<cloud::TokenStore>(store);
  app.state.manage<auth::TokenStore>(store);
  if (auto cloud = app.state.try_get<cloud::CloudServices>()) cloud->environment.token_store->fill(store);
  if (auto sign_in = app.state.try_get<auth::SignInServices>()) {
    sign_in->token_store->fill(store);
    sign_in->cloud.environment.token_store->fill(store);
  }
}

}  // namespace ql::test
