#include "program/program_services.hpp"

#include "platform/desktop_windows.hpp"
#include "program/dazize_desktop_services.hpp"
#include "platform/tray.hpp"
#include "program/dictation_services.hpp"
#include "program/llm_services.hpp"
#include "program/transcription_services.hpp"
#include "program/workspace_calendar.hpp"
#include "upload/upload_progress.hpp"

namespace ql::program {

window::WindowServices window_services(platform::AppHandle& app) {
  return window::WindowServices{app.runtime, app.shell, app.events, app.settings,
                                std::make_shared<window::PendingDashboardNavigation>()};
}

meeting::MeetingServices meeting_services(platform::AppHandle& app, window::WindowServices window,
                                          std::shared_ptr<platform::DesktopWindows> desktop_windows) {
  auto meeting = meeting::make_meeting_services(app.runtime, app.events, app.settings, std::move(window));
  meeting.tray = app.state.try_get<platform::Tray>();
  meeting.desktop_windows = std::move(desktop_windows);
  return meeting;
}

ProgramServices manage_program_services(platform::AppHandle& app, platform::DesktopInput desktop) {
  ProgramServices services;
  services.window = std::make_shared<window::WindowServices>(window_services(app));
  services.meeting =
      std::make_shared<meeting::MeetingServices>(meeting_services(app, *services.window, desktop.windows));
  // The cloud record goes first: transcription reaches the cloud through it.
  services.cloud = std::make_shared<cloud::CloudServices>(cloud_services(app));
  services.meeting->cloud_calendar = workspace_cloud_calendar(services.cloud);
  // What each running upload last said of its progress, for a recording's
  // page opened after its bytes began to move.
  auto uploads = std::make_shared<upload::UploadProgressBoard>();
  app.events.listen("upload-progress",
                    [uploads](const std::string&, const EventBus::Payload& payload) { uploads->heard(payload); });
  app.state.manage(uploads);
  // The recordings say here when they transcribe (and so do the user's
  // re-transcriptions on the local engine); the local model's gate makes
  // room for them.
  auto transcriptions = std::make_shared<TranscriptionActivity>();
  services.transcription =
      std::make_shared<transcription::TranscriptionServices>(transcription_services(app, services.cloud));
  services.transcription->transcriptions = transcriptions;
  services.models = std::make_shared<models::ModelServices>(model_services(app, services.transcription));
  services.app = std::make_shared<app::AppServices>(app_services(app));
  services.providers = std::make_shared<providers::ProviderServices>(provider_services(app));
  services.sign_in = std::make_shared<auth::SignInServices>(sign_in_services(app, *services.cloud));
  services.llm = std::make_shared<llm::LlmServices>(
      llm_services(app, services.providers, services.cloud, services.models, transcriptions));
  services.dictation = std::make_shared<dictation::DictationServices>(
      dictation_services(app, *services.window, services.llm, std::move(desktop)));
  services.dictation->transcription = services.transcription;
  services.feedback =
      std::make_shared<feedback::FeedbackServices>(feedback_services(app, *services.cloud, services.llm));
  services.dazize_desktop = std::make_shared<dazize_desktop::DazizeDesktopServices>(
      dazize_desktop_services(*services.meeting, services.cloud));
  services.capture_streams = std::make_shared<capture_coordination::CaptureStreamServices>(
      capture_stream_services(app, *services.cloud));
  app.state.manage(services.capture_streams);
  app.state.manage(services.window);
  app.state.manage(services.meeting);
  app.state.manage(services.transcription);
  app.state.manage(services.models);
  app.state.manage(services.app);
  app.state.manage(services.cloud);
  app.state.manage(services.providers);
  app.state.manage(services.sign_in);
  app.state.manage(services.llm);
  app.state.manage(services.feedback);
  app.state.manage(services.dictation);
  app.state.manage(services.dazize_desktop);
  services.capture = manage_capture_services(app, services.cloud);
  services.recording_path =
      manage_recording_path_services(app, *services.window, *services.llm, services.dictation,
                                     services.transcription, std::move(transcriptions));
  return services;
}

}  // namespace ql::program
