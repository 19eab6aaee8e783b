#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::fsm"
#include "recording_flows/auto_stops.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "recording_core/recording_debug_records.hpp"
#include "recording_flows/session_services.hpp"
#include "recording_flows/session_texts.hpp"
#include "recording_flows/stop_recording.hpp"

namespace ql::recording_flows {

Task<void> auto_stop_after_source_end(platform::AppHandle app, std::string source) {
  auto state = app.state.try_get<app::SharedAppState>();
  if (!state) {
    QL_WARN("[AUTO-STOP]", "Missing shared state; cannot auto-stop after source end ({})", source);
    co_return;
  }
  auto db = app.state.try_get<db::Database>();
  if (!db) {
    QL_WARN("[AUTO-STOP]", "Missing database state; cannot auto-stop after source end ({})", source);
    co_return;
  }
  StopRecordingRequest request{fmt::format("audio-source-ended:{}", source), std::nullopt, std::nullopt};
  auto stopped = co_await stop_recording(app, state, db, std::move(request));
  if (!stopped) {
    QL_WARN("[AUTO-STOP]", "Failed to stop recording after source end ({}): {}", source, stopped.error().message);
    co_return;
  }
  (void)app.events.emit("audio-source-ended", nlohmann::json{{"reason", source}});
}

Task<void> finalize_failed_capture(platform::AppHandle app, std::string recording_id) {
  auto state = app.state.try_get<app::SharedAppState>();
  if (!state) {
    QL_ERROR("[AUDIO]", "Cannot finalize failed capture {}: missing state", recording_id);
    co_return;
  }
  auto db = app.state.try_get<db::Database>();
  if (!db) {
    QL_ERROR("[AUDIO]", "Cannot finalize failed capture {}: missing database", recording_id);
    co_return;
  }
  StopRecordingRequest request{std::string("audio-capture-failed"), std::nullopt, recording_id};
  auto stopped = co_await stop_recording(app, state, db, std::move(request));
  if (!stopped) QL_ERROR("[AUDIO]", "Could not finalize failed capture {}: {}", recording_id, stopped.error().message);
}

recording_core::SessionHooks session_hooks(platform::AppHandle app) {
  recording_core::SessionHooks hooks;
  hooks.source_ended = [app](std::string source) {
    auto task = [app, source = std::move(source)]() -> Task<void> {
      co_await auto_stop_after_source_end(app, source);
    };
    spawn_detached(app.runtime.executor(), std::move(task), "auto-stop-after-source-end");
  };
  hooks.capture_failed = [app](std::string recording_id) {
    auto task = [app, recording_id = std::move(recording_id)]() -> Task<void> {
      co_await finalize_failed_capture(app, recording_id);
    };
    spawn_detached(app.runtime.executor(), std::move(task), "finalize-failed-capture");
  };
  hooks.stamp_transcription_metadata = [app](std::string recording_id, recording_core::TranscriptionMetadata m) {
    auto db = app.state.try_get<db::Database>();
    if (!db) return;  // no library, nothing to stamp
    auto task = [db, recording_id = std::move(recording_id), m = std::move(m)]() -> Task<void> {
      auto stamped = co_await db::stamp_transcription_metadata(*db, recording_id, m.provider, m.model,
                                                               m.diarization_mode);
      if (!stamped)
        QL_WARN("[FSM]", "Failed to stamp transcription metadata for {}: {}", recording_id, stamped.error().message);
    };
    spawn_detached(app.runtime.executor(), std::move(task), "stamp-transcription-metadata");
  };
  hooks.audio_lost = [app](std::string recording_id, audio::AudioPipelineDrops lost) -> Task<void> {
    auto db = app.state.try_get<db::Database>();
    if (!db) co_return;
    DebugPayloadMerge merge = [lost](std::optional<std::string> stored) {
      return recording_core::mark_recording_end_audio_lost(stored, lost);
    };
    auto merged = co_await merge_debug_payload(*db, recording_id, std::move(merge));
    if (!merged)
      QL_WARN("[FSM]", "Could not record the audio lost by {}: {}", recording_id, merged.error().message);
  };
  add_session_services(app, hooks);
  return hooks;
}

std::shared_ptr<recording_core::RecordingStateMachine> make_recording_state_machine(
    platform::AppHandle app, const recording_core::SessionLifecycleFactory& factory) {
  recording_core::RecorderApp recorder{app.runtime, app.events, app.settings};
  auto lifecycle = factory(app, session_hooks(app));
  return std::make_shared<recording_core::RecordingStateMachine>(recorder, std::move(lifecycle));
}

app::RecordingFsmFactory recording_fsm_factory(recording_core::SessionLifecycleFactory factory) {
  return [factory = std::move(factory)](platform::AppHandle app) {
    return make_recording_state_machine(app, factory);
  };
}

}  // namespace ql::recording_flows
