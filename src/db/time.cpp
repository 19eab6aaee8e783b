/*
 * Turns RFC 3339 text into a UTC instant and back. Parsing reads the date and time at fixed
 * positions through two bounds-checked helpers, then follows the variable-length fraction and the
 * offset with a moving index, and range-checks the fields before building the instant. Writing
 * splits the instant into date, time of day and fraction; the two public writers differ just in
 * the zone text they append.
 */
#include "db/time.hpp"

#include <fmt/format.h>

namespace ql::db {

namespace {

using namespace std::chrono;

// Reads exactly `n` ASCII digits. `out` is written on success only, so it must not be used after a
// false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t at, char c) { return at < s.size() && s[at] == c; }

std::string format(UtcTime t, std::string_view zone) {
  // floor rounds towards the past, so instants before 1970 still get a time of day from 0 up: one
  // second before the epoch gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  const auto nanos = hms.subseconds().count();
  std::string fraction;
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      fraction = fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fraction = fmt::format(".{:06}", nanos / 1'000);
    } else {
      fraction = fmt::format(".{:09}", nanos);
    }
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), fraction, zone);
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || !expect(s, 4, '-') || !digits(s, 5, 2, mo) || !expect(s, 7, '-') ||
      !digits(s, 8, 2, d)) {
    return fail("input contains invalid characters");
  }
  if (s.size() == 10) return fail("premature end of input");
  if (!(expect(s, 10, 'T') || expect(s, 10, 't'))) return fail("input contains invalid characters");
  if (!digits(s, 11, 2, h) || !expect(s, 13, ':') || !digits(s, 14, 2, mi) || !expect(s, 16, ':') ||
      !digits(s, 17, 2, sec)) {
    return s.size() < 19 ? fail("premature end of input") : fail("input contains invalid characters");
  }
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (expect(s, i, '.')) {
    ++i;
    const std::size_t start = i;
    // Weight of the first digit: ".25" adds 200'000'000 and then 50'000'000. After nine digits the
    // weight is 0, so further digits are accepted but dropped.
    std::int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return fail("input contains invalid characters");
  }
  int offset_minutes = 0;
  if (expect(s, i, 'Z') || expect(s, i, 'z')) {
    ++i;
  } else if (expect(s, i, '+') || expect(s, i, '-')) {
    const int sign = s[i] == '-' ? -1 : 1;
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || !expect(s, i + 3, ':') || !digits(s, i + 4, 2, om)) {
      return fail("input contains invalid characters");
    }
    if (oh > 23 || om > 59) return fail("input is out of range");
    offset_minutes = sign * (oh * 60 + om);
    i += 6;
  } else {
    return i >= s.size() ? fail("premature end of input") : fail("input contains invalid characters");
  }
  if (i != s.size()) return fail("trailing input");

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses dates such as 30 February; a leap second written as 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return fail("input is out of range");
  UtcTime t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{nanos};
  // A local time ahead of UTC reads later than the instant, hence the subtraction: 10:00 at +02:00
  // is 120 minutes less, 08:00 UTC.
  t -= minutes{offset_minutes};
  return t;
}

std::string format_rfc3339_utc(UtcTime t) { return format(t, "Z"); }
std::string format_rfc3339_offset(UtcTime t) { return format(t, "+00:00"); }

}  // namespace ql::db
