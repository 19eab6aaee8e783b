#include "meeting/detection_rules.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"
#include "json/regex.hpp"

namespace ql::meeting {
namespace {

struct MethodRow {
  std::string_view method;
  bool strong;
  bool identifies_app;
};

// Every method the rules know. Sustaining is the default and the four
// weak single signals are the exceptions (kNotSustaining).
constexpr std::array<MethodRow, 23> kMethods{{
    {"dazize_sdk", true, true},
    {"dazize_sdk_slack_huddle", true, true},
    {"browser_url", true, true},
    {"window_title", true, true},
    {"calendar_event", true, true},
    {"network+mic", true, true},
    {"network+camera", true, true},
    {"network+mic+camera", true, true},
    {"calendar+mic", true, true},
    {"calendar+network", true, true},
    {"calendar+camera", true, true},
    {"calendar+mic+camera", true, true},
    {"calendar+mic+network", true, true},
    {"calendar+camera+network", true, true},
    {"frontmost+mic", true, false},
    {"frontmost+mic+camera", true, false},
    {"app+mic+camera", true, false},
    {"network_only", false, true},
    {"app+mic", false, false},
    {"calendar_only", false, false},
    {"frontmost_only", false, false},
    {"background_only", false, false},
    {"mic_or_camera_only", false, false},
}};

constexpr std::array<std::string_view, 4> kNotSustaining{"calendar_only", "frontmost_only", "background_only",
                                                         "mic_or_camera_only"};

const MethodRow* method_row(const std::optional<std::string>& method) {
  if (!method) return nullptr;
  for (const auto& row : kMethods)
    if (row.method == *method) return &row;
  return nullptr;
}

// The meeting address table, in its order. Each row is a set of
// case-sensitive substring tests on the unchanged address, written as one
// pattern of lookaheads; the patterns are plain ASCII, matched byte-wise.
struct UrlRow {
  std::string_view service;
  std::string_view pattern;
};

constexpr std::array<UrlRow, 8> kMeetingUrlRows{{
    {"Google Meet", R"((?s)^(?=.*meet\.google\.com/)(?=.*-)(?!.*/landing)(?!.*/whoops))"},
    {"Zoom", R"((?s)^(?=.*zoom\.us/)(?=.*/(?:j|wc|my)/))"},
    {"Microsoft Teams", R"((?s)^(?=.*(?:teams\.microsoft\.com|teams\.live\.com)/)(?=.*/(?:meet|l/meetup-join)/))"},
    {"WebEx", R"((?s)^(?=.*webex\.com/)(?=.*/(?:meet|join|m)/))"},
    {"Cal.com", R"((?:cal\.com/video/|cal\.video/))"},
    {"Whereby", R"((?s)^(?=.*whereby\.com/)(?!.*/user))"},
    {"Jitsi Meet", R"((?:meet\.jit\.si/|8x8\.vc/))"},
    {"Around", R"(meet\.around\.co/)"},
}};

struct CompiledUrlRow {
  std::string_view service;
  std::optional<json::Regex> regex;
};

const std::vector<CompiledUrlRow>& compiled_url_rows() {
  static const std::vector<CompiledUrlRow> rows = [] {
    std::vector<CompiledUrlRow> out;
    for (const auto& row : kMeetingUrlRows) {
      auto regex = json::Regex::compile(row.pattern, json::Regex::Mode::Bytes);
      out.push_back({row.service, regex ? std::optional<json::Regex>(std::move(*regex)) : std::nullopt});
    }
    return out;
  }();
  return rows;
}

constexpr std::array<std::string_view, 16> kKnownMeetingApps{
    "Zoom",  "Microsoft Teams", "Google Meet", "Slack",       "Slack huddle", "Discord", "Webex",   "WebEx",
    "FaceTime", "Skype",        "GoTo Meeting", "BlueJeans", "Around",       "Cal.com", "Whereby", "Jitsi Meet"};

}  // namespace

bool is_strong_detection_method(const MeetingInfo& info) {
  const MethodRow* row = method_row(info.detection_method);
  return info.is_active && row && row->strong;
}

bool method_identifies_app(const MeetingInfo& info) {
  const MethodRow* row = method_row(info.detection_method);
  return row && row->identifies_app;
}

bool signal_sustains_meeting(const MeetingInfo& info) {
  if (!info.is_active) return false;
  if (!info.detection_method) return true;
  for (auto weak : kNotSustaining)
    if (*info.detection_method == weak) return false;
  return true;
}

std::optional<std::string_view> meeting_url_service(std::string_view url) {
  for (const auto& row : compiled_url_rows())
    if (row.regex && row.regex->search(url)) return row.service;
  return std::nullopt;
}

bool match_meeting_url(std::string_view app_name, std::string_view url) {
  const auto service = meeting_url_service(url);
  if (!service) return true;
  for (auto known : kKnownMeetingApps)
    if (text::equals_ignore_ascii_case(known, app_name)) return text::equals_ignore_ascii_case(app_name, *service);
  return true;
}

}  // namespace ql::meeting
