#pragma once
// RFC 3339 date-times: the instants of the recordings table and of the
// front end's JSON.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::db {

// A UTC instant with nanosecond precision.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" and converts it
// to UTC. A lower-case "t" or "z" is accepted; a space separator, a missing
// offset, an impossible date or anything after the date-time is refused.
// Digits of the fraction beyond nanoseconds are dropped. The error text
// says what is wrong.
Result<UtcTime> parse_rfc3339(std::string_view text);

// "2024-05-23T10:11:12Z", with ".250" / ".250001" / ".250000001" (the
// fewest of 3, 6 or 9 digits that hold it) before the "Z" when the fraction
// is not zero.
std::string format_rfc3339_utc(UtcTime t);
// The same with the offset written "+00:00" instead of "Z".
std::string format_rfc3339_offset(UtcTime t);

}  // namespace ql::db
