// RFC 3339 date-times.

#include "json/time.hpp"

#include <fmt/format.h>

namespace ql::json {
namespace {

// parse_rfc3339 hands these texts to its caller as the error.
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTooLong = "trailing input";

// Reads `s` from left to right, with `i` on the next unread byte. A failed step returns false, so
// steps can be chained with `||` and stop at the first problem.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  std::string_view problem;

  // Reads exactly `count` digits with no range check; `out` holds a partial number on failure.
  bool digits(int count, int& out) {
    out = 0;
    for (int k = 0; k < count; ++k) {
      if (i >= s.size()) return set(kTooShort);
      char c = s[i];
      if (c < '0' || c > '9') return set(kInvalid);
      out = out * 10 + (c - '0');
      ++i;
    }
    return true;
  }
  bool literal(char c) {
    if (i >= s.size()) return set(kTooShort);
    if (s[i] != c) return set(kInvalid);
    ++i;
    return true;
  }
  // Keeps the first problem and returns false so that callers can return its result directly.
  bool set(std::string_view p) {
    if (problem.empty()) problem = p;
    return false;
  }
};

// The fields as written, unchecked until to_instant: a month of 13 or a day of 99 can still be in
// here.
struct Parts {
  int year, month, day, hour, minute, second;
  std::int64_t nanos = 0;
};

// Stops after the seconds or their fraction and leaves the offset, or any other rest, for the
// caller to judge. The lenient form also takes `t` or a space between date and time.
bool scan_date_time(Scanner& sc, Parts& p, bool lenient_separator) {
  if (!sc.digits(4, p.year) || !sc.literal('-') || !sc.digits(2, p.month) || !sc.literal('-') ||
      !sc.digits(2, p.day))
    return false;
  if (sc.i >= sc.s.size()) return sc.set(kTooShort);
  char sep = sc.s[sc.i];
  if (!(sep == 'T' || (lenient_separator && (sep == 't' || sep == ' ')))) return sc.set(kInvalid);
  ++sc.i;
  if (!sc.digits(2, p.hour) || !sc.literal(':') || !sc.digits(2, p.minute) || !sc.literal(':') ||
      !sc.digits(2, p.second))
    return false;
  if (sc.i < sc.s.size() && sc.s[sc.i] == '.') {
    ++sc.i;
    int count = 0;
    std::int64_t nanos = 0;
    while (sc.i < sc.s.size() && sc.s[sc.i] >= '0' && sc.s[sc.i] <= '9') {
      // Digits after the ninth are consumed but dropped, so finer fractions are cut, not rounded.
      if (count < 9) nanos = nanos * 10 + (sc.s[sc.i] - '0');
      ++count;
      ++sc.i;
    }
    if (count == 0) return sc.set(sc.i >= sc.s.size() ? kTooShort : kInvalid);
    // Scales short fractions up to nanoseconds: `.25` gives 25 with a count of 2, and seven more
    // factors of ten make 250000000.
    for (int k = count; k < 9; ++k) nanos *= 10;
    p.nanos = nanos;
  }
  return true;
}

std::optional<SystemTime> to_instant(const Parts& p, std::string_view& problem) {
  using namespace std::chrono;
  year_month_day ymd{year{p.year}, month{static_cast<unsigned>(p.month)}, day{static_cast<unsigned>(p.day)}};
  // ymd.ok() refuses days that don't exist, such as February 30. Second 60 is let through for leap
  // seconds.
  if (!ymd.ok() || p.hour > 23 || p.minute > 59 || p.second > 60) {
    problem = kOutOfRange;
    return std::nullopt;
  }
  // The clock has no second 60, so 23:59:60.5 becomes 23:59:59.5.
  int second = p.second == 60 ? 59 : p.second;
  // Built in whole seconds so that a year such as 9999 can be compared with the limit before
  // nanoseconds would overflow.
  const sys_seconds whole = sys_days(ymd) + hours(p.hour) + minutes(p.minute) + seconds(second);
  // The clock counts nanoseconds in 64 bits (about the years 1678 to 2261);
  // a day is kept spare for the offset that is applied afterwards.
  constexpr auto limit = duration_cast<seconds>(SystemTime::duration::max()) - days(1);
  if (whole.time_since_epoch() > limit || whole.time_since_epoch() < -limit) {
    problem = kOutOfRange;
    return std::nullopt;
  }
  return time_point_cast<SystemTime::duration>(whole) + nanoseconds(p.nanos);
}

std::string format_parts(SystemTime t, Fraction fraction) {
  using namespace std::chrono;
  auto ns = time_point_cast<nanoseconds>(t);
  // floor, not a truncating cast, keeps `rest` from going negative before 1970: one nanosecond
  // before the epoch is 1969-12-31 with 23:59:59.999999999 left over.
  auto day_point = floor<days>(ns);
  year_month_day ymd{day_point};
  auto rest = ns - day_point;
  auto h = duration_cast<hours>(rest);
  rest -= h;
  auto m = duration_cast<minutes>(rest);
  rest -= m;
  auto s = duration_cast<seconds>(rest);
  rest -= s;
  auto nanos = rest.count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                m.count(), s.count());
  // Picks the shortest of no, 3, 6 or 9 digits that loses nothing: 1500000 ns is not a whole
  // number of milliseconds but is one of microseconds, giving `.001500`.
  if (fraction == Fraction::automatic) {
    if (nanos == 0) fraction = Fraction::none;
    else if (nanos % 1'000'000 == 0) fraction = Fraction::millis;
    else if (nanos % 1'000 == 0) fraction = Fraction::micros;
    else fraction = Fraction::nanos;
  }
  // A fraction length chosen by the caller cuts the rest off: 1999999 ns as millis prints `.001`.
  switch (fraction) {
    case Fraction::millis: out += fmt::format(".{:03}", nanos / 1'000'000); break;
    case Fraction::micros: out += fmt::format(".{:06}", nanos / 1'000); break;
    case Fraction::nanos: out += fmt::format(".{:09}", nanos); break;
    default: break;
  }
  return out;
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  Scanner sc{text};
  Parts p{};
  if (!scan_date_time(sc, p, true)) return fail(std::string(sc.problem));
  // The offset is required here; a date-time without one belongs to parse_naive_date_time.
  if (sc.i >= text.size()) return fail(std::string(kTooShort));
  int offset = 0;
  char c = text[sc.i];
  if (c == 'Z' || c == 'z') {
    ++sc.i;
  } else if (c == '+' || c == '-') {
    ++sc.i;
    int oh = 0, om = 0;
    if (!sc.digits(2, oh) || !sc.literal(':') || !sc.digits(2, om)) return fail(std::string(sc.problem));
    if (oh > 23 || om > 59) return fail(std::string(kOutOfRange));
    // `-05:30` gives -(5 * 3600 + 30 * 60), which is -19800 seconds.
    offset = (oh * 3600 + om * 60) * (c == '-' ? -1 : 1);
  } else {
    return fail(std::string(kInvalid));
  }
  if (sc.i != text.size()) return fail(std::string(kTooLong));
  std::string_view problem;
  auto local = to_instant(p, problem);
  if (!local) return fail(std::string(problem));
  // The fields are local time, so the offset is subtracted to get the instant: 12:00 at +02:00 is
  // 10:00 UTC. The offset is kept so that formatting can restore the local time.
  return DateTime{*local - std::chrono::seconds(offset), offset};
}

bool is_rfc3339(std::string_view text) { return parse_rfc3339(text).has_value(); }

// Takes no offset and only a capital `T`, and the text must end after the time. The fields are
// counted as if they were UTC, and the reason for a failure is not passed on.
std::optional<SystemTime> parse_naive_date_time(std::string_view text) {
  Scanner sc{text};
  Parts p{};
  if (!scan_date_time(sc, p, false) || sc.i != text.size()) return std::nullopt;
  std::string_view problem;
  return to_instant(p, problem);
}

// The time is printed in UTC; `offset` only chooses how that is spelled, `Z` or `+00:00`.
std::string format_rfc3339(SystemTime t, Fraction fraction, UtcOffset offset) {
  std::string out = format_parts(t, fraction);
  out += offset == UtcOffset::z ? "Z" : "+00:00";
  return out;
}

std::string format_rfc3339(const DateTime& t, Fraction fraction) {
  // Undoes parse_rfc3339's subtraction, so the local time is printed next to its offset.
  std::string out = format_parts(t.instant + std::chrono::seconds(t.offset_seconds), fraction);
  int off = t.offset_seconds;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off before dividing, so it is printed once: -19800 gives 5 and 30, hence
  // `-05:30`. Seconds beyond a whole minute in the offset are not shown.
  if (off < 0) off = -off;
  out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off / 60) % 60);
  return out;
}

}  // namespace ql::json
