#pragma once
// The titles the system makes up for a recording, and the test that tells
// such a title from one the user chose: a recording whose title is still
// made up takes the title of the calendar invite it is linked to.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ql::recordings {

// The local time zone's offset from UTC at an instant.
using UtcOffsetAt = std::function<std::chrono::seconds(std::chrono::sys_seconds)>;
// The system's local time zone (the TZ rules of the C library).
std::chrono::seconds system_utc_offset(std::chrono::sys_seconds at);

// "Recording " and the local time of `created_at` written "%B %d, %Y at
// %I:%M %p": "Recording March 05, 2025 at 02:07 PM".
std::string placeholder_recording_title(std::chrono::sys_time<std::chrono::nanoseconds> created_at,
                                        const UtcOffsetAt& offset = system_utc_offset);

// Whether `text` reads as a date and time in the placeholder's format: a
// month name (full or its first three letters, any case), a day of one or
// two digits, ",", a year, "at", an hour of 1 to 12, ":", a minute and AM or
// PM (any case); a blank in the format matches any run of white space,
// none included. The date must exist.
bool parses_as_placeholder_time(std::string_view text);

// True when `title` (trimmed of Unicode white space) is one the system made
// up: blank; equal to the trimmed `reference` (the title of the invite the
// recording was linked to) when that is not blank; "new recording" in any
// ASCII case; or "Recording " followed by a placeholder time. With
// `missing_reference_counts`, a blank or absent reference makes any title
// count.
bool is_placeholder_recording_title(std::string_view title, std::optional<std::string_view> reference,
                                    bool missing_reference_counts);

}  // namespace ql::recordings
