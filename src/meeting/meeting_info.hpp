#pragma once
// MeetingInfo: the answer of one meeting-detection pass. The detection loop
// consumes one per tick and sends it with "meeting-detected" and
// "meeting-suggest-recording"; check_meeting_now replies with it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::meeting {

// A default-constructed record is the no-meeting record: not active,
// confidence 0, every optional field absent.
struct MeetingInfo {
  bool is_active = false;
  // Display name of the meeting application or service ("Zoom", ...).
  std::optional<std::string> app_name;
  // How sure the pass is, 0 to 1.
  float confidence = 0.0f;
  std::optional<std::string> meeting_url;
  // The signal or combination that produced the record ("app+mic", ...).
  std::optional<std::string> detection_method;
  // The process that produced the signal. Kept in memory only: never in
  // the JSON form.
  std::optional<std::uint32_t> probe_candidate_pid;

  bool operator==(const MeetingInfo&) const = default;
};

// The JSON form: exactly "is_active", "app_name", "confidence",
// "meeting_url", "detection_method" in this order, absent texts as null,
// the confidence in the shortest decimal form that reads back to the same
// 32-bit float (0.9f as 0.9; a non-finite one as null).
struct MeetingInfoReply {
  bool is_active = false;
  std::optional<std::string> app_name;
  double confidence = 0;  // the float's shortest form (app::f32_shortest)
  std::optional<std::string> meeting_url;
  std::optional<std::string> detection_method;
};
inline auto json_declaration(std::type_identity<MeetingInfoReply>) {
  using namespace json::decl;
  using R = MeetingInfoReply;
  return record<R>("MeetingInfo", field("is_active", &R::is_active), field("app_name", &R::app_name),
                   field("confidence", &R::confidence), field("meeting_url", &R::meeting_url),
                   field("detection_method", &R::detection_method));
}
MeetingInfoReply meeting_info_reply(const MeetingInfo& info);
nlohmann::ordered_json meeting_info_json(const MeetingInfo& info);

// The JSON form as compact text; an error only when a text is not UTF-8.
Result<std::string> meeting_detection_info_to_json(MeetingInfo info);

// The form log lines use, naming the type and all six fields:
// MeetingInfo { is_active: true, app_name: Some("Zoom"), confidence: 0.8,
// meeting_url: None, detection_method: Some("app+mic"), probe_candidate_pid: None }
std::string meeting_info_debug_text(const MeetingInfo& info);

// An optional text as log lines show it: Some("text") (JSON escapes inside
// the quotes) or None.
std::string debug_optional_text(const std::optional<std::string>& value);

}  // namespace ql::meeting
