#include "program/recording_services.hpp"

#include "app/managed_states.hpp"
#include "recording_flows/auto_stops.hpp"
#include "audio/warm_mic.hpp"
#include "post_processing/post_processing.hpp"
#include "recording_core/upload_recovery_cleanup.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/local_transcription_service.hpp"

namespace ql::program {

RecordingPathServices recording_path_services(platform::AppHandle& app, window::WindowServices window,
                                              const llm::LlmServices& llm,
                                              std::shared_ptr<const dictation::DictationServices> dictation,
                                              std::shared_ptr<transcription::TranscriptionServices> transcription,
                                              std::shared_ptr<TranscriptionActivity> transcriptions) {
  const RecorderApp recorder{app.runtime, app.events, app.settings};
  auto database = std::make_shared<WeakServiceSlot<db::Database>>();

  summaries::SummariesServices summaries{app.runtime, app.events, app.settings, database, llm,
                                         summaries::neighbour_calls(llm.cloud)};

  post_processing::PostProcessingServices post_processing{
      .app = recorder,
      .database = database,
      .dedup = app::new_dedup_set(),
      .converter = nullptr,
      .text_steps = post_processing::summaries_recording_text_steps(summaries),
      .upload_recovery = app.state.try_get<recording_core::UploadRecoveryStore>(),
  };

  auto local = transcription->local;
  auto shared_post = std::make_shared<post_processing::PostProcessingServices>(std::move(post_processing));
  auto recording = std::make_shared<recording_flows::RecordingServices>(recording_flows::RecordingServices{
      .core = recording_core::make_recording_core_services(recorder, std::move(transcriptions)),
      .window = std::move(window),
      .database = database,
      .app_state = std::make_shared<WeakServiceSlot<app::SharedAppState>>(),
      .local_transcription = local,
      .live_viewers = transcription->live_viewers,
      .neighbours = std::make_shared<recording_flows::StandInRecordingNeighbours>(
          recorder, local, app.state.try_get<screen_recording::ScreenRecorder>(), app.state.try_get<audio::WarmMic>()),
      .post_processing = shared_post,
      .dictation = std::move(dictation),
      .calls = recording_flows::neighbour_calls(app, transcription),
  });
  return RecordingPathServices{std::make_shared<summaries::SummariesServices>(std::move(summaries)),
                               std::move(shared_post), std::move(recording)};
}

RecordingPathServices manage_recording_path_services(platform::AppHandle& app, window::WindowServices window,
                                                     const llm::LlmServices& llm,
                                                     std::shared_ptr<const dictation::DictationServices> dictation,
                                                     std::shared_ptr<transcription::TranscriptionServices> transcription,
                                                     std::shared_ptr<TranscriptionActivity> transcriptions) {
  auto services = recording_path_services(app, std::move(window), llm, std::move(dictation), std::move(transcription),
                                          std::move(transcriptions));
  app.state.manage(services.summaries);
  app.state.manage(services.post_processing);
  app.state.manage(services.recording);
  app.state.manage(services.recording->core.finalizers);
  app.state.manage(services.recording->core.failure_toasts);
  app.state.manage(services.post_processing->dedup);
  return services;
}

void add_recording_path_to_setup(app::SetupOptions& setup, const RecordingPathServices& services,
                                 recording_core::SessionLifecycleFactory lifecycle) {
  setup.app_state.make_recording_fsm = recording_flows::recording_fsm_factory(services.recording, std::move(lifecycle));
  // The records were built before the library and the application state
  // exist; set-up hands them over as it makes them.
  setup.database_slot = services.recording->database;
  setup.app_state_slot = services.recording->app_state;
}

}  // namespace ql::program
