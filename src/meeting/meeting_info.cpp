/*
 * Turns a detection record into two texts: JSON, built from MeetingInfoReply and so without
 * probe_candidate_pid, and a log form that does show it.
 */
#include "meeting/meeting_info.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "app/meeting_debug_event.hpp"

namespace ql::meeting {

namespace {

// A text in double quotes with JSON's escapes, as a person reads it in a log.
std::string info_quoted(const std::string& text) {
  // The replace handler swaps invalid UTF-8 for U+FFFD where the default would throw, so a
  // malformed title cannot break a log line.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string info_debug_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision argument to_chars gives the shortest text that reads back to the same
  // float: 0.8f becomes 0.8, not 0.800000011920929.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

}  // namespace

std::string debug_optional_text(const std::optional<std::string>& v) {
  return v ? "Some(" + info_quoted(*v) + ")" : std::string("None");
}

MeetingInfoReply meeting_info_reply(const MeetingInfo& info) {
  return {info.is_active, info.app_name, app::f32_shortest(info.confidence), info.meeting_url, info.detection_method};
}

nlohmann::ordered_json meeting_info_json(const MeetingInfo& info) {
  // Parsing the codec's own text into an ordered_json keeps its field order; a plain json would
  // sort the keys.
  return nlohmann::ordered_json::parse(json::write(meeting_info_reply(info)));
}

Result<std::string> meeting_detection_info_to_json(MeetingInfo info) {
  std::string out;
  out.reserve(128);
  try {
    // The strict default of dump throws on invalid UTF-8; the catch turns that into a failed
    // Result.
    out += meeting_info_json(info).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return out;
}

std::string meeting_info_debug_text(const MeetingInfo& info) {
  return fmt::format(
      "MeetingInfo {{ is_active: {}, app_name: {}, confidence: {}, meeting_url: {}, detection_method: {}, "
      "probe_candidate_pid: {} }}",
      info.is_active, debug_optional_text(info.app_name), info_debug_float(info.confidence),
      debug_optional_text(info.meeting_url), debug_optional_text(info.detection_method),
      info.probe_candidate_pid ? fmt::format("Some({})", *info.probe_candidate_pid) : std::string("None"));
}

}  // namespace ql::meeting
