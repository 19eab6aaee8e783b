/*
 * Writes the made-up title of a recording from its creation time and recognizes such titles again.
 * The two directions share one format and one table of month names, so a change to the wording on
 * one side has to be matched on the other. Reading goes through a small cursor that consumes the
 * text item by item, and the first required item that does not match ends the attempt.
 */
#include "recordings/recording_titles.hpp"

#include <array>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::recordings {

namespace {

constexpr std::array<std::string_view, 12> kTitleMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which bytes of UTF-8 text
  // become where char is signed.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A cursor over the text being read, one format item at a time.
struct TitleScan {
  std::string_view rest;

  void blanks() { rest = text::trim_white_space_start(rest); }
  bool literal(std::string_view text) {
    if (!rest.starts_with(text)) return false;
    rest.remove_prefix(text.size());
    return true;
  }
  // `min` to `max` ASCII digits.
  std::optional<long long> number(std::size_t min, std::size_t max) {
    // Callers ask for at most five digits, so `value` cannot overflow. Reading stops at `max` even
    // if digits follow: "123" with a maximum of 2 gives 12 and leaves "3", on which the next item
    // fails.
    std::size_t n = 0;
    long long value = 0;
    while (n < rest.size() && n < max && rest[n] >= '0' && rest[n] <= '9') value = value * 10 + (rest[n++] - '0');
    if (n < min) return std::nullopt;
    rest.remove_prefix(n);
    return value;
  }
  // 1 to 12: the month, by its full name or its first three letters.
  std::optional<unsigned> month() {
    for (std::size_t m = 0; m < kTitleMonthNames.size(); ++m) {
      const std::string_view name = kTitleMonthNames[m];
      if (rest.size() < 3 || !ascii_iequal(rest.substr(0, 3), name.substr(0, 3))) continue;
      rest.remove_prefix(3);
      // The tail is taken whole or not at all. "Sept 5" loses "Sep" and keeps "t 5", so the day
      // that should follow fails to read.
      const std::string_view tail = name.substr(3);
      if (rest.size() >= tail.size() && ascii_iequal(rest.substr(0, tail.size()), tail)) rest.remove_prefix(tail.size());
      return static_cast<unsigned>(m + 1);
    }
    return std::nullopt;
  }
  bool meridiem() {
    if (rest.size() < 2) return false;
    if (!ascii_iequal(rest.substr(0, 2), "AM") && !ascii_iequal(rest.substr(0, 2), "PM")) return false;
    rest.remove_prefix(2);
    return true;
  }
};

}  // namespace

std::chrono::seconds system_utc_offset(std::chrono::sys_seconds at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // Without a usable local time the offset is zero, which makes titles show UTC.
  if (localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

std::string placeholder_recording_title(std::chrono::sys_time<std::chrono::nanoseconds> created_at,
                                        const UtcOffsetAt& offset) {
  using namespace std::chrono;
  // floor rounds towards the past, so an instant before 1970 still falls in the right second and
  // day.
  const sys_seconds utc = floor<seconds>(created_at);
  const auto local = utc + (offset ? offset(utc) : seconds(0));
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss time(local - day);
  const auto hour24 = time.hours().count();
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const auto hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  return fmt::format("Recording {} {:02}, {:04} at {:02}:{:02} {}", kTitleMonthNames[unsigned(date.month()) - 1],
                     unsigned(date.day()), int(date.year()), hour12, time.minutes().count(),
                     hour24 < 12 ? "AM" : "PM");
}

bool parses_as_placeholder_time(std::string_view text) {
  TitleScan s{text};
  const auto month = s.month();
  if (!month) return false;
  s.blanks();
  const auto day = s.number(1, 2);
  if (!day || !s.literal(",")) return false;
  s.blanks();
  // The sign is optional, so the result is ignored on purpose.
  s.literal("+");
  const auto year = s.number(1, 5);
  // 32767 is the largest year std::chrono::year can hold, while five digits reach 99999.
  if (!year || *year > 32767) return false;
  s.blanks();
  if (!s.literal("at")) return false;
  s.blanks();
  const auto hour = s.number(1, 2);
  if (!hour || *hour < 1 || *hour > 12 || !s.literal(":")) return false;
  const auto minute = s.number(1, 2);
  if (!minute || *minute > 59) return false;
  s.blanks();
  if (!s.meridiem() || !s.rest.empty()) return false;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects days the month lacks, such as February 30 or day 0.
  return date.ok();
}

bool is_placeholder_recording_title(std::string_view title, std::optional<std::string_view> reference,
                                    bool missing_reference_counts) {
  const std::string_view trimmed = text::trim_white_space(title);
  if (trimmed.empty()) return true;
  const std::string_view ref = reference ? text::trim_white_space(*reference) : std::string_view();
  if (ref.empty() && missing_reference_counts) return true;
  if (!ref.empty() && ref == trimmed) return true;
  if (ascii_iequal(trimmed, "new recording")) return true;
  constexpr std::string_view kPrefix = "Recording ";
  // The prefix is matched in exact case and with one blank: a second blank would reach month(),
  // which skips none.
  return trimmed.starts_with(kPrefix) && parses_as_placeholder_time(trimmed.substr(kPrefix.size()));
}

}  // namespace ql::recordings
