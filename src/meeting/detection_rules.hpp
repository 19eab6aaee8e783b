#pragma once
// Small pure rules the detection loop applies to each MeetingInfo: whether
// its detection method is strong enough to start a recording by itself,
// whether it names the meeting's application, whether an active signal may
// keep a meeting going, and whether a signal's application agrees with the
// meeting address a recording belongs to. They read only their arguments.

#include <optional>
#include <string_view>

#include "meeting/meeting_info.hpp"

namespace ql::meeting {

// Active, with a method of the strong set ("browser_url", "window_title",
// "network+mic", "dazize_sdk", the "calendar+..." pairs, "frontmost+mic",
// "app+mic+camera", ...). Needed for an automatic start and for taking the
// signal's address as the recording's meeting identity.
bool is_strong_detection_method(const MeetingInfo& info);
// The method names the application ("network_only" does, "app+mic" and
// "frontmost+mic" do not), whatever `is_active` says: only then are the
// record's application name and process id trusted.
bool method_identifies_app(const MeetingInfo& info);
// Active and not one of "calendar_only", "frontmost_only",
// "background_only", "mic_or_camera_only" (no method counts as sustaining).
bool signal_sustains_meeting(const MeetingInfo& info);

// The service of a recognised meeting address ("Google Meet", "Zoom",
// "Microsoft Teams", "WebEx", "Cal.com", "Whereby", "Jitsi Meet",
// "Around"): the first row of the address table that the unchanged address
// satisfies (case-sensitive substring tests); none for any other address.
std::optional<std::string_view> meeting_url_service(std::string_view url);

// True when `app_name` is consistent with `url`: the address is no
// recognised meeting address, the name is no known meeting application
// (compared ignoring ASCII case), or the name equals the address's service
// ignoring ASCII case ("Webex" agrees with a WebEx address, "Slack"
// disagrees with every recognised one).
bool match_meeting_url(std::string_view app_name, std::string_view url);

}  // namespace ql::meeting
