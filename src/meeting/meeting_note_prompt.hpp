#pragma once
// The take-notes prompt: the record the "meeting-prompt" window shows (and
// AppState's `active_meeting_note_prompt` cell holds while it is up), the
// time-span text of its second line and the demonstration prompt of the
// settings' preview switch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::meeting {

struct MeetingInfo;

struct MeetingNotePrompt {
  std::string title;     // first line
  std::string subtitle;  // second line
  std::optional<std::string> app_name;
  std::optional<std::string> meeting_url;

  bool operator==(const MeetingNotePrompt&) const = default;
};
// {"title", "subtitle", "app_name", "meeting_url"} in this order, every key
// always written (absent texts as null).
inline auto json_declaration(std::type_identity<MeetingNotePrompt>) {
  using namespace json::decl;
  using P = MeetingNotePrompt;
  return record<P>("MeetingNotePrompt", field("title", &P::title), field("subtitle", &P::subtitle),
                   field("app_name", &P::app_name), field("meeting_url", &P::meeting_url));
}
nlohmann::ordered_json meeting_note_prompt_json(const MeetingNotePrompt& prompt);

// The prompt of a detected meeting: "{app} meeting detected" and "Open
// notes while {app} is active" when the signal's method names its
// application (method_identifies_app) and it has a name; otherwise
// "Meeting detected" and "Open notes while your meeting is active" with no
// application. The meeting URL is the signal's.
MeetingNotePrompt build_meeting_note_prompt(const MeetingInfo& info);

// "9:05 AM - 9:35 AM": start and end (milliseconds since the Unix epoch)
// in the local time zone, each as the hour 1-12 without a leading zero,
// two-digit minutes and AM or PM. "Current meeting" when either instant
// lies outside the calendar's range (years -32767 to 32767).
std::string meeting_time_range_subtitle(std::int64_t start_ms, std::int64_t end_ms);

// Where the demonstration prompt's meeting address points: the Google Meet
// service's root address. Only shown in the prompt, never fetched.
inline constexpr std::string_view kGoogleMeetRootUrl = "https://meet.google.com/";
// How long the demonstration meeting lasts, from now.
inline constexpr std::int64_t kDemonstrationMeetingMillis = 1800 * 1000;

// The settings' preview prompt for a meeting from `now_ms` to 30 minutes
// later: "Tavin + Quillory Demo", app "Google Meet".
MeetingNotePrompt demonstration_meeting_note_prompt(std::int64_t now_ms);

}  // namespace ql::meeting
