#pragma once
// The recording path's services records over a test's parts, as the
// program's wiring builds them (src/program/recording_services.cpp): the
// summaries', post-processing's and the recording flows' records over one
// database slot. Each takes what the test's registry holds when it is built
// (its database, application state, failure toasts, post-processed set,
// session finalisers, audio encoder, upload staging discard, screen
// recorder, warm microphone and dictation's record; each may be absent; its
// transcription record, or a new one) and the calls over the test's handle. A test that puts a database under
// management later fills the slot itself (`services.database->fill(database)`); one that scripts a
// part sets it on the record it built.

#include <memory>

#include "app/app_state.hpp"
#include "app/managed_states.hpp"
#include "audio/warm_mic.hpp"
#include "core/service_slot.hpp"
#include "db/database.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/app_handle.hpp"
#include "recording_core/recording_core_services.hpp"
#include "recording_flows/recording_services.hpp"
#include "screen_recording/screen_recorder.hpp"
#include "support/post_processing_services.hpp"
#include "support/transcription_services.hpp"
#include "support/window_services.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "transcription/local_transcription_service.hpp"

namespace ql::test {

// The recording core's record with the registry's finalisers (new ones
// when it holds none) and kept failure toasts (none when it holds none).
inline recording_core::RecordingCoreServices recording_core_services(platform::AppHandle& app) {
  auto finalizers = app.state.try_get<recording_core::SessionFinalizers>();
  return recording_core::RecordingCoreServices{
      {app.runtime, app.events, app.settings},
      finalizers ? std::move(finalizers) : std::make_shared<recording_core::SessionFinalizers>(),
      app.state.try_get<recording_core::PendingFailureToasts>()};
}

inline recording_flows::RecordingServices recording_services(
    platform::AppHandle& app, std::shared_ptr<WeakServiceSlot<db::Database>> database = nullptr) {
  if (!database) database = database_slot(app);
  const RecorderApp recorder{app.runtime, app.events, app.settings};
  auto app_state = std::make_shared<WeakServiceSlot<app::SharedAppState>>();
  app_state->fill(app.state.try_get<app::SharedAppState>());
  auto speech = app.state.try_get<transcription::TranscriptionServices>();
  if (!speech) speech = std::make_shared<transcription::TranscriptionServices>(transcription_services(app));
  auto local = speech->local;
  return recording_flows::RecordingServices{
      .core = recording_core_services(app),
      .window = window_services(app),
      .database = database,
      .app_state = std::move(app_state),
      .local_transcription = local,
      .live_viewers = speech->live_viewers,
      .neighbours = std::make_shared<recording_flows::StandInRecordingNeighbours>(
          recorder, local, app.state.try_get<screen_recording::ScreenRecorder>(), app.state.try_get<audio::WarmMic>()),
      .post_processing =
          std::make_shared<post_processing::PostProcessingServices>(post_processing_services(app, database)),
      .dictation = app.state.try_get<dictation::DictationServices>(),
      .calls = recording_flows::neighbour_calls(app, speech),
  };
}

// The three records put under management over one slot. Unlike the
// program's wiring this puts no finalisers, toasts or post-processed set
// under management: the records take the registry's (a test that wants
// them puts them there first), so that a test still sees a command refuse
// a state nobody managed.
struct RecordingPathServices {
  std::shared_ptr<WeakServiceSlot<db::Database>> database;
  std::shared_ptr<summaries::SummariesServices> summaries;
  std::shared_ptr<post_processing::PostProcessingServices> post_processing;
  std::shared_ptr<recording_flows::RecordingServices> recording;
};

inline RecordingPathServices manage_recording_path_services(platform::AppHandle& app) {
  RecordingPathServices services;
  services.database = database_slot(app);
  services.summaries = std::make_shared<summaries::SummariesServices>(summaries_services(app, services.database));
  services.post_processing =
      std::make_shared<post_processing::PostProcessingServices>(post_processing_services(app, services.database));
  auto recording = recording_services(app, services.database);
  recording.post_processing = services.post_processing;
  services.recording = std::make_shared<recording_flows::RecordingServices>(std::move(recording));
  app.state.manage(services.summaries);
  app.state.manage(services.post_processing);
  app.state.manage(services.recording);
  return services;
}

}  // namespace ql::test
