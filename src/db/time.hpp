#pragma once
// RFC 3339 date-times of the recordings table and of the front end's JSON,
// in the database layer's terms: a UTC instant with nanosecond precision.
// Parsing and writing are the ones of json/time.hpp.

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/time.hpp"

namespace ql::db {

// A UTC instant with nanosecond precision (the codec's date-time instant).
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;
static_assert(std::is_same_v<UtcTime, json::SystemTime>, "one instant type for the database and the codec");

// The instant of an RFC 3339 date-time with any offset, as json's
// parse_rfc3339 reads it; its error text says what is wrong.
inline Result<UtcTime> parse_rfc3339(std::string_view text) {
  auto parsed = QL_TRY(json::parse_rfc3339(text));
  return parsed.instant;
}

// "2024-05-23T10:11:12Z", with ".250" / ".250001" / ".250000001" (the
// fewest of 3, 6 or 9 digits that hold it) before the "Z" when the fraction
// is not zero.
inline std::string format_rfc3339_utc(UtcTime t) { return json::format_rfc3339(t); }
// The same with the offset written "+00:00" instead of "Z".
inline std::string format_rfc3339_offset(UtcTime t) {
  return json::format_rfc3339(t, json::Fraction::automatic, json::UtcOffset::plus_zero);
}

}  // namespace ql::db
