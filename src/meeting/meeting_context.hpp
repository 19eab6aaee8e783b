#pragma once
// The meeting that may accompany the start of a recording (the optional
// "meetingContext" argument of start_recording). Times are taken over as
// numbers, the address as text; nothing is interpreted here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace ql::meeting {

// The array form holds all six values, null for no meeting address.
struct MeetingContext {
  std::string event_id;
  std::string event_title;
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  std::vector<std::string> attendees;
  std::optional<std::string> meeting_url;
  bool operator==(const MeetingContext&) const = default;
};
inline auto json_declaration(std::type_identity<MeetingContext>) {
  using namespace ql::json::decl;
  return record<MeetingContext>("MeetingContext", field("eventId", &MeetingContext::event_id),
                                field("eventTitle", &MeetingContext::event_title),
                                field("startTime", &MeetingContext::start_time),
                                field("endTime", &MeetingContext::end_time),
                                field("attendees", &MeetingContext::attendees),
                                field("meetingUrl", &MeetingContext::meeting_url));
}

}  // namespace ql::meeting

QL_JSON_EXTERN_RECORD(ql::meeting::MeetingContext);
