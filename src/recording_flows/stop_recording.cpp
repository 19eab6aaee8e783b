#define QL_LOG_TARGET "quillory_recorder_lib::recording_flows::recording"
#include "recording_flows/stop_recording.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/text.hpp"
#include "recording_core/failure_toasts.hpp"
#include "recording_core/recording_debug_records.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/recording_status.hpp"
#include "core/logger.hpp"
#include "db/recording_queries.hpp"
#include "db/time.hpp"
#include "recording_flows/recording_services.hpp"
#include "recording_flows/session_texts.hpp"
#include "recording_flows/start_recording.hpp"
#include "recordings/recording_folders.hpp"

namespace ql::recording_flows {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> stop_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out(text::trim_white_space(*text));
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<fs::path> stop_recording_dir(const db::Recording& row) {
  auto dir = recordings::resolve_recording_dir({row.id, row.storage_dir, row.audio_path});
  if (!dir) return std::nullopt;
  return *dir;
}

// The kind of the active recording, for a request that names one: the
// row's kind, or the id's prefix when the row is missing or unreadable.
Task<std::string> active_kind(const db::Database& db, const std::string& id) {
  auto loaded = co_await db::get_recording(db, id);
  if (loaded && *loaded) {
    co_return text::unicode_lower(text::trim_white_space((*loaded)->kind.value_or("recording")));
  }
  if (!loaded)
    QL_WARN("[STOP]", "Failed to load active recording for kind check (id={}, err={}); falling back to id prefix", id,
            loaded.error().message);
  co_return std::string(id.starts_with("snippet_") ? "snippet" : "recording");
}

// Adds why the recording ended to its stored debug payload.
Task<void> record_end_reason(const db::Database& db, const std::string& id, const StopRecordingRequest& request,
                             bool meeting_detected, bool auto_stop_enabled,
                             const app::SharedCell<std::vector<app::MeetingDebugEvent>>& history,
                             std::chrono::system_clock::time_point now) {
  std::optional<nlohmann::json> detector;
  if (request.origin == "auto-meeting" && history) {
    std::optional<app::MeetingDebugEvent> decision;
    {
      auto events = co_await history->read();
      for (const auto& event : *events) {
        if (event.event_type == "auto-stop" && event.recording_id == id) {
          decision = event;
          break;
        }
      }
    }
    if (decision) {
      if (auto json = app::serialize_meeting_debug_event(*decision)) detector = nlohmann::json(*json);
    }
  }
  recording_core::RecordingEndInput input;
  input.recording_id = id;
  input.stop_source = request.origin;
  input.recorded_at = db::format_rfc3339_offset(std::chrono::time_point_cast<std::chrono::nanoseconds>(now));
  input.meeting_detected = meeting_detected;
  input.auto_stop_enabled = auto_stop_enabled;
  input.detector_decision = std::move(detector);
  DebugPayloadMerge merge = [record = recording_core::build_recording_end_payload(input)](std::optional<std::string> stored) {
    return recording_core::merge_recording_end_into_debug_payload(stored, record);
  };
  auto merged = co_await merge_debug_payload(db, id, std::move(merge));
  if (!merged) QL_WARN("[STOP]", "Could not persist end reason for {}: {}", id, merged.error().message);
}

// The record's own Stop: clears the pause flag and waits for the state
// machine's tear-down. Called with the record's lock held.
Task<void> deliver_stop(app::AppState& state) {
  QL_INFO("[AppState]", "stop_recording called");
  co_await state.is_paused->set(false);
  QL_INFO("[AppState]", "Set paused to false");
  QL_INFO("[AppState]", "Sending Stop event to FSM");
  if (state.recording_fsm) {
    recording_core::RecordingEvent stop = recording_core::recording_event::Stop{};
    co_await state.recording_fsm->handle(std::move(stop));
  }
  QL_INFO("[AppState]", "FSM handle completed");
}

bool stops_for_user(const std::optional<std::string>& origin) {
  return origin == "manual" || origin == "audio-capture-failed" || origin == "screen-capture-failed";
}

}  // namespace

Task<Result<void>> stop_recording(const RecordingServices& services, std::shared_ptr<app::SharedAppState> shared,
                                  std::shared_ptr<db::Database> db, StopRecordingRequest request) {
  const RecorderApp app = services.recorder();
  auto neighbours_ptr = services.neighbours;
  auto& neighbours = *neighbours_ptr;
  const std::optional<std::string> expected_id = stop_trimmed(request.expected_recording_id);
  std::optional<std::string> expected_kind = stop_trimmed(request.expected_kind);
  if (expected_kind) expected_kind = text::unicode_lower(*expected_kind);
  QL_INFO("[STOP]", "Stop recording command called (origin={}, expected_kind={}, expected_recording_id={})",
          debug_text(request.origin), debug_text(request.expected_kind), debug_text(request.expected_recording_id));

  auto locked = co_await shared->try_lock_for(app.runtime.clock(), kStopLockWait);
  if (!locked) {
    QL_ERROR("[STOP]", "Timeout waiting for state lock - aborting stop (origin={})", debug_text(request.origin));
    co_return fail(kStopLockTimeout);
  }
  app::AppState& state = **locked;
  const bool meeting_detected = co_await state.meeting_active->get();
  const bool auto_stop_enabled = co_await state.auto_stop_enabled->get();
  QL_INFO("[STOP]", "Context: origin={}, meeting_detected={}, auto_stop_enabled={}", debug_text(request.origin),
          meeting_detected, auto_stop_enabled);

  const std::optional<std::string> active = co_await state.current_recording_id->get();
  QL_INFO("[STOP]", "Current recording ID: {}", debug_text(active));
  if (!active) {
    QL_INFO("[STOP]", "No active recording; stop is a no-op (origin={})", debug_text(request.origin));
    co_return Result<void>{};
  }
  const std::string id = *active;

  std::optional<db::Recording> row;
  bool lookup_failed = false;
  if (!id.empty()) {
    auto loaded = co_await db::get_recording(*db, id);
    if (!loaded) {
      QL_WARN("[STOP]", "DB lookup failed for {}: {}; will attempt screen-capture stop on a best-effort basis", id,
              loaded.error().message);
      lookup_failed = true;
    } else {
      row = std::move(*loaded);
    }
  }

  if (expected_id && recording_core::check_expected_recording(id, *expected_id)) {
    QL_WARN("[STOP]", "Ignoring stop due to expected_recording_id mismatch (origin={}, expected={}, active={})",
            debug_text(request.origin), *expected_id, id);
    co_return Result<void>{};
  }
  if (expected_kind) {
    const std::string kind = co_await active_kind(*db, id);
    if (kind != *expected_kind) {
      QL_WARN("[STOP]", "Ignoring stop due to expected_kind mismatch (origin={}, expected_kind={}, active_kind={}, "
              "active_id={})", debug_text(request.origin), *expected_kind, kind, id);
      co_return Result<void>{};
    }
  }

  if (!id.starts_with("snippet_"))
    co_await record_end_reason(*db, id, request, meeting_detected, auto_stop_enabled, state.meeting_debug_events,
                               app.runtime.clock().system_now());

  if (stops_for_user(request.origin) && row && row->recording_origin == "auto-meeting") {
    nlohmann::json payload = {{"meeting_url", row->meeting_url ? nlohmann::json(*row->meeting_url) : nlohmann::json()},
                              {"reason", *request.origin}};
    (void)app.events.emit("auto-recording-manually-stopped", payload);
  }

  const auto stopped_at = app.runtime.clock().system_now();
  const bool is_screen = row && row->capture_mode == "screen";
  std::optional<fs::path> screen_file;
  std::optional<JoinHandle<Result<void>>> screen_stop;
  if (is_screen || lookup_failed) {
    if (row) {
      std::error_code exists_ec;
      if (row->video_path && fs::exists(*row->video_path, exists_ec)) screen_file = fs::path(*row->video_path);
      else if (auto dir = stop_recording_dir(*row)) screen_file = recordings::find_screen_capture_file(*dir);
    }
    QL_INFO("[STOP]", "Starting native screen capture stop in parallel with FSM teardown");
    auto stop_screen = [&neighbours]() -> Result<void> { return neighbours.stop_screen_capture(); };
    auto run_stop = [rt = &app.runtime, stop_screen = std::move(stop_screen)]() -> Task<Result<void>> {
      co_return co_await run_blocking(*rt, stop_screen);
    };
    screen_stop = spawn(app.runtime.executor(), std::move(run_stop));
  }

  QL_INFO("[STOP]", "Calling state_guard.stop_recording() to trigger FSM stop");
  co_await deliver_stop(state);
  QL_INFO("[STOP]", "FSM stop completed");
  co_await state.current_recording_id->set(std::nullopt);
  QL_INFO("[STOP]", "Cleared current_recording_id after FSM stop");
  if (request.origin == "audio-capture-failed") {
    nlohmann::ordered_json toast = {
        {"level", "error"},
        {"title", "Recording stopped because audio capture failed"},
        {"description",
         "Audio captured before the interruption is being saved. Check your microphone connection before starting "
         "another recording."}};
    (void)app.events.emit("recorder-toast", toast);
  }
  QL_INFO("[STOP]", "Recording {} stopped (events already emitted by FSM)", id);
  const bool keep_audio_files = co_await state.keep_audio_files->get();
  locked.reset();
  QL_INFO("[STOP]", "Lock released");

  if (screen_stop) {
    Result<void> stopped{};
    bool task_failed = false;
    try {
      stopped = co_await screen_stop->join();
    } catch (const std::exception& e) {
      QL_ERROR("[STOP]", "Screen capture stop task panicked or was cancelled for {}: {}", id, e.what());
      task_failed = true;
      screen_file.reset();
    }
    if (!task_failed && !stopped) {
      const std::string message = stopped.error().message;
      QL_ERROR("[STOP]", "Failed to stop screen capture for {}: {}", id, message);
      if (row) {
        if (auto dir = stop_recording_dir(*row)) {
          auto write_marker = [dir = *dir, message] { return write_capture_failure_marker(dir, message); };
          if (auto written = co_await run_blocking(app.runtime, std::move(write_marker)); !written)
            QL_ERROR("[STOP]", "Could not persist screen capture failure: {}", written.error().message);
        }
      }
      nlohmann::ordered_json toast = {{"level", "error"},
                                      {"persistent", true},
                                      {"title", "Screen recording finalize failed"},
                                      {"description", message}};
      // Kept until a window acknowledges it, so a stop with no window open
      // still reaches the user.
      if (const auto& toasts = services.core.failure_toasts)
        toasts->push(app.events, fmt::format("{}:finalize", id), std::move(toast));
      else
        (void)app.events.emit(recording_core::kRecorderToastEvent, toast);
    }
  }

  StopBackgroundUpdate update{id, screen_stop ? screen_file : std::nullopt, is_screen, stopped_at, keep_audio_files};
  auto background = [db, update, neighbours_ptr]() -> Task<void> {
    co_await neighbours_ptr->run_stop_background_update(db, update);
  };
  spawn_detached(app.runtime.executor(), std::move(background), "stop-background-update");

  (void)app.events.emit("force-status-update", nullptr);
  QL_INFO("[STOP]", "Emitted force-status-update event");
  co_return Result<void>{};
}

}  // namespace ql::recording_flows
