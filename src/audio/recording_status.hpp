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

namespace ql::audio {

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

// The capture pipeline's health counters, copied from the process-wide
// values the pipeline keeps. Times are milliseconds since the process-wide
// reference instant (0 = never).
struct AudioHealthSnapshot {
  std::uint64_t now_ms = 0;
  std::uint64_t last_mic_received_ms = 0;
  std::uint64_t last_speaker_received_ms = 0;
  std::uint64_t last_audio_levels_emit_ms = 0;
  std::uint64_t dropped_mic = 0;
  std::uint64_t dropped_speaker = 0;
  std::uint64_t dropped_save_mixed = 0;
  std::uint64_t dropped_process_mic = 0;
  std::uint64_t dropped_process_speaker = 0;
};

// Field order, for writing straight to JSON text.
nlohmann::ordered_json to_ordered_json(const AudioHealthSnapshot& s);
// As a JSON value (keys in ascending byte order), as the diagnostics
// snapshot carries it.
nlohmann::json to_json_value(const AudioHealthSnapshot& s);

}  // namespace ql::audio
