/*
 * Decides whether a control command still applies to the recording it was meant for, and turns the
 * status records into JSON through their declarations. The converters share one path: the codec
 * writes text, which is then parsed into an ordered object.
 */
#include "recording_core/recording_status.hpp"

#include <fmt/format.h>

namespace ql::recording_core {

std::optional<std::string> check_expected_recording(std::optional<std::string_view> active_recording_id,
                                                    std::optional<std::string_view> expected_recording_id) {
  // Checked first, so a command without an id is refused even when nothing is recording.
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
  // ordered_json keeps the keys in the order the codec wrote them; plain nlohmann::json would sort
  // them by name.
  return nlohmann::ordered_json::parse(json::write(s));
}

Result<std::string> serialize_recording_status(const RecordingStatusSnapshot& s) { return json::write(s); }

nlohmann::ordered_json to_ordered_json(const RecordingStatusPayload& p) {
  return nlohmann::ordered_json::parse(json::write(p));
}

nlohmann::ordered_json to_ordered_json(const DictationBeginPayload& p) {
  return nlohmann::ordered_json::parse(json::write(p));
}

}  // namespace ql::recording_core
