#include "meeting/meeting_note_prompt.hpp"

#include <chrono>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "meeting/detection_rules.hpp"
#include "meeting/meeting_info.hpp"

namespace ql::meeting {

namespace {

// The local wall-clock time of an instant, or nullopt outside the range.
std::optional<std::tm> prompt_local_time(std::int64_t millis) {
  // Whole seconds rounded toward minus infinity; the rest is sub-second
  // and does not show.
  std::int64_t seconds = millis / 1000;
  if (millis % 1000 < 0) --seconds;
  using namespace std::chrono;
  const auto first = sys_days(year::min() / January / 1);
  const auto last = sys_days(year::max() / December / 31) + days(1);
  const auto lo = duration_cast<std::chrono::seconds>(first.time_since_epoch()).count();
  const auto hi = duration_cast<std::chrono::seconds>(last.time_since_epoch()).count();
  if (seconds < lo || seconds >= hi) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return local;
}

// AM and PM spelled out here: strftime's %p follows the process locale,
// which the desktop toolkit sets from the user's environment.
std::string prompt_clock_text(const std::tm& t) {
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  return fmt::format("{}:{:02} {}", hour12, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
}

}  // namespace

nlohmann::ordered_json meeting_note_prompt_json(const MeetingNotePrompt& prompt) {
  return nlohmann::ordered_json::parse(json::write(prompt));
}

std::string meeting_time_range_subtitle(std::int64_t start_ms, std::int64_t end_ms) {
  // The zone follows TZ as it is now, not as it was at the first call.
  tzset();
  auto start = prompt_local_time(start_ms);
  auto end = prompt_local_time(end_ms);
  if (!start || !end) return "Current meeting";
  return fmt::format("{} - {}", prompt_clock_text(*start), prompt_clock_text(*end));
}

MeetingNotePrompt demonstration_meeting_note_prompt(std::int64_t now_ms) {
  MeetingNotePrompt prompt;
  prompt.title = "Tavin + Quillory Demo";
  const std::int64_t end_ms = now_ms > std::numeric_limits<std::int64_t>::max() - kDemonstrationMeetingMillis
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : now_ms + kDemonstrationMeetingMillis;
  prompt.subtitle = meeting_time_range_subtitle(now_ms, end_ms);
  prompt.app_name = "Google Meet";
  prompt.meeting_url = std::string(kGoogleMeetRootUrl);
  return prompt;
}

MeetingNotePrompt build_meeting_note_prompt(const MeetingInfo& info) {
  MeetingNotePrompt prompt;
  if (method_identifies_app(info) && info.app_name) {
    prompt.title = fmt::format("{} meeting detected", *info.app_name);
    prompt.subtitle = fmt::format("Open notes while {} is active", *info.app_name);
    prompt.app_name = info.app_name;
  } else {
    prompt.title = "Meeting detected";
    prompt.subtitle = "Open notes while your meeting is active";
  }
  prompt.meeting_url = info.meeting_url;
  return prompt;
}

}  // namespace ql::meeting
