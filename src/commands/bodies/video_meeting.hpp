#pragma once
// The video-meeting test of a calendar event: does its location or its
// notes hold a link of a known meeting service?

#include <optional>
#include <string_view>

namespace ql::commands::bodies {

// The host-and-path fragments of the 24 recognised meeting links, lower case.
extern const std::string_view kVideoMeetingLinks[24];

// Joins `location` and `notes` (each empty when absent) with one space,
// lower-cases the text and answers whether it contains any fragment of
// kVideoMeetingLinks. The event's meeting URL is deliberately not
// consulted.
bool is_video_meeting_text(std::optional<std::string_view> location, std::optional<std::string_view> notes);

}  // namespace ql::commands::bodies
