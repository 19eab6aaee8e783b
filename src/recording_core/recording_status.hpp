#pragma once
// The records that describe a recording session to the front end and the
// guard that makes a pause, resume or stop act only on the recording the
// front end meant.

#include <cstdint>
#include "core/nlohmann.hpp"
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::recording_core {

// Nothing when the command may go on; otherwise the refusal text.
std::optional<std::string> check_expected_recording(std::optional<std::string_view> active_recording_id,
                                                    std::optional<std::string_view> expected_recording_id);

struct RecordingStatusSnapshot {
  bool is_recording = false;
  bool is_paused = false;
  std::optional<std::string> session_id;
  std::optional<std::uint64_t> active_elapsed_seconds;
};

// {"is_recording", "is_paused", "session_id", "active_elapsed_seconds"}
nlohmann::ordered_json to_ordered_json(const RecordingStatusSnapshot& s);
// The compact JSON text of the snapshot.
Result<std::string> serialize_recording_status(const RecordingStatusSnapshot& s);

struct RecordingStatusPayload {
  bool is_recording = false;
  bool is_paused = false;
  // A start is under way.
  bool is_starting = false;
  std::optional<std::string> session_id;
};

// {"isRecording", "isPaused", "isStarting", "sessionId"}
nlohmann::ordered_json to_ordered_json(const RecordingStatusPayload& p);

// The reply of the dictation start.
struct DictationBeginPayload {
  std::string backend;
  std::optional<std::string> frontmost_app;
  RecordingStatusPayload recording_status;
  std::optional<std::string> current_recording_id;
};

// {"backend", "frontmostApp", "recordingStatus", "currentRecordingId"}
nlohmann::ordered_json to_ordered_json(const DictationBeginPayload& p);

}  // namespace ql::recording_core
