#include "recording_core/recording_status.hpp"

#include <fmt/format.h>

namespace ql::recording_core {

namespace {
template <class Json, class T>
Json optional_value(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
}  // namespace

std::optional<std::string> check_expected_recording(std::optional<std::string_view> active_recording_id,
                                                    std::optional<std::string_view> expected_recording_id) {
  if (!expected_recording_id || expected_recording_id->empty()) {
    return "Recording control requires an expected recording ID";
  }
  if (!active_recording_id) {
    return fmt::format("Recording ended before control could run (expected {})", *expected_recording_id);
  }
  if (*active_recording_id != *expected_recording_id) {
    return fmt::format("Recording changed before control could run (expected {}, active {})", *expected_recording_id,
                       *active_recording_id);
  }
  return std::nullopt;
}

nlohmann::ordered_json to_ordered_json(const RecordingStatusSnapshot& s) {
  nlohmann::ordered_json out;
  out["is_recording"] = s.is_recording;
  out["is_paused"] = s.is_paused;
  out["session_id"] = optional_value<nlohmann::ordered_json>(s.session_id);
  out["active_elapsed_seconds"] = optional_value<nlohmann::ordered_json>(s.active_elapsed_seconds);
  return out;
}

Result<std::string> serialize_recording_status(const RecordingStatusSnapshot& s) {
  try {
    return to_ordered_json(s).dump();
  } catch (const nlohmann::json::exception& e) {
    // Only text that is not UTF-8 can fail here.
    return fail(e.what());
  }
}

nlohmann::ordered_json to_ordered_json(const RecordingStatusPayload& p) {
  nlohmann::ordered_json out;
  out["isRecording"] = p.is_recording;
  out["isPaused"] = p.is_paused;
  out["isStarting"] = p.is_starting;
  out["sessionId"] = optional_value<nlohmann::ordered_json>(p.session_id);
  return out;
}

nlohmann::ordered_json to_ordered_json(const DictationBeginPayload& p) {
  nlohmann::ordered_json out;
  out["backend"] = p.backend;
  out["frontmostApp"] = optional_value<nlohmann::ordered_json>(p.frontmost_app);
  out["recordingStatus"] = to_ordered_json(p.recording_status);
  out["currentRecordingId"] = optional_value<nlohmann::ordered_json>(p.current_recording_id);
  return out;
}

}  // namespace ql::recording_core
