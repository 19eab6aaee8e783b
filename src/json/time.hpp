#pragma once
// RFC 3339 date-times: parsing with any offset, formatting in UTC.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::json {

using SystemTime = std::chrono::system_clock::time_point;

// A parsed date-time: the instant, and the offset the text carried.
struct DateTime {
  SystemTime instant;
  int offset_seconds = 0;
  bool operator==(const DateTime&) const = default;
};

// Accepts "YYYY-MM-DD" "T" (or "t" or a space) "HH:MM:SS", an optional
// fraction of one or more digits (nanosecond precision, further digits
// dropped), then "Z", "z" or "+HH:MM"/"-HH:MM". Second 60 (a leap second)
// is accepted as the last second of that minute. Errors are one of
// "premature end of input", "input contains invalid characters",
// "input is out of range", "trailing input".
Result<DateTime> parse_rfc3339(std::string_view text);
bool is_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction and no offset.
std::optional<SystemTime> parse_naive_date_time(std::string_view text);

enum class Fraction {
  automatic,  // 0, 3, 6 or 9 digits: the fewest that hold it exactly
  none,
  millis,
  micros,
  nanos,
};
enum class UtcOffset {
  z,          // "Z"
  plus_zero,  // "+00:00"
};

// The instant in UTC, e.g. "2024-05-01T10:00:00.500Z".
std::string format_rfc3339(SystemTime t, Fraction fraction = Fraction::automatic,
                           UtcOffset offset = UtcOffset::z);
// The date-time in its own offset, e.g. "2024-05-01T12:00:00+02:00".
std::string format_rfc3339(const DateTime& t, Fraction fraction = Fraction::automatic);

}  // namespace ql::json
