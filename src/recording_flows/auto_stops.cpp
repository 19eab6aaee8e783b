// Wires the recording state machine to the flows that start without the user. A set of hooks is
// filled here and handed to the lifecycle factory, whose product goes into the machine. The hooks
// for stops and for the metadata stamp spawn detached tasks on the recorder's executor, while
// those for lost audio and saved length return a task to their caller. The application state and
// the database are fetched through shared holders at the moment of use, so either may be absent,
// and the flow that needs it then gives up.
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

Task<void> auto_stop_after_source_end(RecordingServices services, std::string source) {
  auto state = services.app_state->get();
  if (!state) {
    QL_WARN("[AUTO-STOP]", "Missing shared state; cannot auto-stop after source end ({})", source);
    co_return;
  }
  auto db = services.database->get();
  if (!db) {
    QL_WARN("[AUTO-STOP]", "Missing database state; cannot auto-stop after source end ({})", source);
    co_return;
  }
  // The last field names the expected recording; left empty, the stop applies to whichever one is
  // active.
  StopRecordingRequest request{fmt::format("audio-source-ended:{}", source), std::nullopt, std::nullopt};
  auto stopped = co_await stop_recording(services, state, db, std::move(request));
  // A failed stop ends here, so listeners hear the event only after a stop that succeeded.
  if (!stopped) {
    QL_WARN("[AUTO-STOP]", "Failed to stop recording after source end ({}): {}", source, stopped.error().message);
    co_return;
  }
  (void)services.recorder().events.emit("audio-source-ended", nlohmann::json{{"reason", source}});
}

Task<void> finalize_failed_capture(RecordingServices services, std::string recording_id) {
  auto state = services.app_state->get();
  if (!state) {
    QL_ERROR("[AUDIO]", "Cannot finalize failed capture {}: missing state", recording_id);
    co_return;
  }
  auto db = services.database->get();
  if (!db) {
    QL_ERROR("[AUDIO]", "Cannot finalize failed capture {}: missing database", recording_id);
    co_return;
  }
  StopRecordingRequest request{std::string("audio-capture-failed"), std::nullopt, recording_id};
  auto stopped = co_await stop_recording(services, state, db, std::move(request));
  if (!stopped) QL_ERROR("[AUDIO]", "Could not finalize failed capture {}: {}", recording_id, stopped.error().message);
}

namespace {

// The stop's own update of the row (spawned beside the finaliser) writes
// the time the recording ran as its duration, together with its end: the
// saved audio's length goes in once that end is there, so it is the last
// word. Waits for it kSavedLengthTries times, then writes anyway (the
// update failed or never ran).
constexpr int kSavedLengthTries = 40;
// Forty waits of 250 ms come to about 10 s before the unconditional write.
constexpr Duration kSavedLengthRetry = std::chrono::milliseconds(250);

Task<void> store_saved_audio_length(Clock& clock, std::shared_ptr<db::Database> db, std::string recording_id,
                                    std::int64_t seconds) {
  if (!db) co_return;
  // The bound is inclusive: passes 0 to 39 insist on a set record_end, and pass 40 drops that
  // condition.
  for (int attempt = 0; attempt <= kSavedLengthTries; ++attempt) {
    const bool anyway = attempt == kSavedLengthTries;
    auto written = co_await db->run([&recording_id, seconds, anyway](db::Connection& c) -> Result<bool> {
      auto st = QL_TRY(c.prepare(anyway ? "UPDATE recordings SET duration = ?2 WHERE id = ?1"
                                        : "UPDATE recordings SET duration = ?2 WHERE id = ?1 AND record_end IS NOT NULL"));
      st.bind_all(recording_id, seconds);
      // No changed row is not an error: the recording's end is not there yet, or no row has this
      // id, and the caller waits before the next pass.
      return QL_TRY(st.execute()) > 0;
    });
    // A database error ends the attempts at once; only a missing end is waited for.
    if (!written) {
      QL_WARN("[FSM]", "Could not store the saved audio's length of {}: {}", recording_id, written.error().message);
      co_return;
    }
    if (*written) {
      QL_INFO("[FSM]", "Recording {} keeps {} s of audio: stored as its duration", recording_id, seconds);
      co_return;
    }
    co_await sleep_for(clock, kSavedLengthRetry);
  }
}

}  // namespace

recording_core::SessionHooks session_hooks(const RecordingServices& services) {
  // The hooks outlive this call, so they capture the services, holders and executor by value. The
  // recorder's clock is the exception: it is captured by reference and has to outlive the hooks.
  recording_core::SessionHooks hooks;
  Executor executor = services.recorder().runtime.executor();
  hooks.source_ended = [services, executor](std::string source) {
    spawn_detached(executor, auto_stop_after_source_end(services, std::move(source)), "auto-stop-after-source-end");
  };
  hooks.capture_failed = [services, executor](std::string recording_id) {
    spawn_detached(executor, finalize_failed_capture(services, std::move(recording_id)), "finalize-failed-capture");
  };
  hooks.stamp_transcription_metadata = [database = services.database, executor](std::string recording_id,
                                                                                recording_core::TranscriptionMetadata m) {
    auto db = database->get();
    if (!db) return;  // no library, nothing to stamp
    // The lambda captures nothing and takes everything as parameters. A coroutine's frame keeps
    // its parameters, whereas captures would belong to the closure, which is gone once this hook
    // returns.
    auto task = [](std::shared_ptr<db::Database> db, std::string recording_id,
                   recording_core::TranscriptionMetadata m) -> Task<void> {
      auto stamped = co_await db::stamp_transcription_metadata(*db, recording_id, m.provider, m.model,
                                                               m.diarization_mode);
      if (!stamped)
        QL_WARN("[FSM]", "Failed to stamp transcription metadata for {}: {}", recording_id, stamped.error().message);
    };
    spawn_detached(executor, task(std::move(db), std::move(recording_id), std::move(m)),
                   "stamp-transcription-metadata");
  };
  // The task goes back to the caller instead of being spawned, so the caller can wait for the row
  // to be updated.
  hooks.audio_lost = [database = services.database](std::string recording_id, audio::AudioPipelineDrops lost) {
    return [](std::shared_ptr<db::Database> db, std::string recording_id, audio::AudioPipelineDrops lost) -> Task<void> {
      if (!db) co_return;
      // The new payload is computed from the one already stored, which may be absent.
      DebugPayloadMerge merge = [lost](std::optional<std::string> stored) {
        return recording_core::mark_recording_end_audio_lost(stored, lost);
      };
      auto merged = co_await merge_debug_payload(*db, recording_id, std::move(merge));
      if (!merged)
        QL_WARN("[FSM]", "Could not record the audio lost by {}: {}", recording_id, merged.error().message);
    }(database->get(), std::move(recording_id), lost);
  };
  hooks.saved_audio_length = [database = services.database, &clock = services.recorder().clock()](
                                 std::string recording_id, std::int64_t seconds) {
    return store_saved_audio_length(clock, database->get(), std::move(recording_id), seconds);
  };
  add_session_services(services, hooks);
  return hooks;
}

std::shared_ptr<recording_core::RecordingStateMachine> make_recording_state_machine(
    const RecordingServices& services, const recording_core::SessionLifecycleFactory& factory) {
  // The hooks are complete, session services included, before the factory sees them.
  auto lifecycle = factory(session_hooks(services));
  return std::make_shared<recording_core::RecordingStateMachine>(services.recorder(), std::move(lifecycle));
}

app::RecordingFsmFactory recording_fsm_factory(std::shared_ptr<const RecordingServices> services,
                                               recording_core::SessionLifecycleFactory factory) {
  // The settings loader hands the application's parts; the record has all
  // the machine needs.
  return [services = std::move(services), factory = std::move(factory)](RecorderApp) {
    // The function shares ownership of the record and keeps its own factory, so it can be called
    // long after the code that made it has returned.
    return make_recording_state_machine(*services, factory);
  };
}

}  // namespace ql::recording_flows
