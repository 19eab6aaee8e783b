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
#include "json/codec.hpp"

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
inline auto json_declaration(std::type_identity<RecordingStatusSnapshot>) {
  using namespace ql::json::decl;
  using S = RecordingStatusSnapshot;
  return record<S>("RecordingStatusSnapshot", field("is_recording", &S::is_recording),
                   field("is_paused", &S::is_paused), field("session_id", &S::session_id),
                   field("active_elapsed_seconds", &S::active_elapsed_seconds));
}

// The JSON forms below are the declared ones, in declaration order.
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
inline auto json_declaration(std::type_identity<RecordingStatusPayload>) {
  using namespace ql::json::decl;
  using P = RecordingStatusPayload;
  return record<P>("RecordingStatusPayload", field("isRecording", &P::is_recording), field("isPaused", &P::is_paused),
                   field("isStarting", &P::is_starting), field("sessionId", &P::session_id));
}

nlohmann::ordered_json to_ordered_json(const RecordingStatusPayload& p);

// The reply of the dictation start.
struct DictationBeginPayload {
  std::string backend;
  std::optional<std::string> frontmost_app;
  RecordingStatusPayload recording_status;
  std::optional<std::string> current_recording_id;
};
inline auto json_declaration(std::type_identity<DictationBeginPayload>) {
  using namespace ql::json::decl;
  using P = DictationBeginPayload;
  return record<P>("DictationBegin", field("backend", &P::backend), field("frontmostApp", &P::frontmost_app),
                   field("recordingStatus", &P::recording_status),
                   field("currentRecordingId", &P::current_recording_id));
}

nlohmann::ordered_json to_ordered_json(const DictationBeginPayload& p);

}  // namespace ql::recording_core
