// The method and meeting-address rules the detection loop applies to each
// MeetingInfo, and the meeting identity that makes two addresses of one
// meeting compare equal.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dazize_desktop/meeting_identity.hpp"
#include "meeting/detection_rules.hpp"

namespace ql::meeting {
namespace {

// Every other field keeps its default, so a rule called on the result can only be answering to the
// method and the active flag. Passing std::nullopt gives a record that has no method at all, which
// the last table row needs.
MeetingInfo with_method(std::optional<std::string> method, bool active) {
  MeetingInfo info;
  info.is_active = active;
  info.detection_method = std::move(method);
  return info;
}

// The expectations in strong and sustaining hold for an active record only. The loop expects false
// for both on the inactive twin, so no column is needed for that; identifies is expected to be the
// same either way.
struct MethodCase {
  std::optional<std::string> method;
  bool strong;     // when active
  bool identifies;
  bool sustaining; // when active
};

// Each row is run twice, once active and once inactive. This shows that naming the application
// depends on the method alone, while the other two rules also need the meeting to be active.
TEST(MeetingMethodRules, EachMethodIsStrongIdentifyingAndSustainingAsItsRowSays) {
  // The columns vary independently: "frontmost+mic" is strong but does not identify the
  // application, and "network_only" does the reverse. Sustaining works by exclusion: the four weak
  // methods listed here fail it, while an unknown name, a differently cased one and a missing
  // method all pass. A new method name therefore keeps a meeting going by default, but is not
  // strong until the rules know it.
  const MethodCase cases[] = {
      {"dazize_sdk", true, true, true},
      {"dazize_sdk_slack_huddle", true, true, true},
      {"browser_url", true, true, true},
      {"window_title", true, true, true},
      {"calendar_event", true, true, true},
      {"network+mic", true, true, true},
      {"network+mic+camera", true, true, true},
      {"calendar+camera+network", true, true, true},
      {"frontmost+mic", true, false, true},
      {"frontmost+mic+camera", true, false, true},
      {"app+mic+camera", true, false, true},
      {"network_only", false, true, true},
      {"app+mic", false, false, true},
      {"calendar_only", false, false, false},
      {"frontmost_only", false, false, false},
      {"background_only", false, false, false},
      {"mic_or_camera_only", false, false, false},
      {"Network+Mic", false, false, true},  // case matters
      {"something_new", false, false, true},
      {std::nullopt, false, false, true},
  };
  for (const auto& c : cases) {
    const std::string name = c.method.value_or("(none)");
    const MeetingInfo active = with_method(c.method, true);
    const MeetingInfo inactive = with_method(c.method, false);
    EXPECT_EQ(is_strong_detection_method(active), c.strong) << name;
    EXPECT_FALSE(is_strong_detection_method(inactive)) << name;
    EXPECT_EQ(method_identifies_app(active), c.identifies) << name;
    EXPECT_EQ(method_identifies_app(inactive), c.identifies) << name;
    EXPECT_EQ(signal_sustains_meeting(active), c.sustaining) << name;
    EXPECT_FALSE(signal_sustains_meeting(inactive)) << name;
  }
}

// The result is the service name of the matching row, or nothing. Several hosts can share one
// name, as meet.jit.si and 8x8.vc do.
TEST(MeetingUrlRules, AddressesAreRecognisedByTheFirstRowTheySatisfy) {
  // A known host is not enough; the path has to look like a meeting too. For Google Meet a dash is
  // needed but does not settle it: "/abc-defg-hij" passes, while "/whoops-x" and "/landing?x=a-b"
  // are turned down although both contain one.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"https://meet.google.com/abc-defg-hij", "Google Meet"},
      {"https://meet.google.com/abcdefghij", std::nullopt},           // no dash
      {"https://meet.google.com/landing?x=a-b", std::nullopt},         // landing page
      {"https://meet.google.com/whoops-x", std::nullopt},
      {"https://us04web.zoom.us/j/1234567?pwd=x", "Zoom"},
      {"https://zoom.us/wc/123/join", "Zoom"},
      {"https://zoom.us/my/alice", "Zoom"},
      {"https://zoom.us/pricing", std::nullopt},                       // a plain Zoom page
      {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", "Microsoft Teams"},
      {"https://teams.live.com/meet/9876", "Microsoft Teams"},
      {"https://teams.microsoft.com/v2/", std::nullopt},
      {"https://acme.webex.com/meet/bob", "WebEx"},
      {"https://acme.webex.com/join/bob", "WebEx"},
      {"https://app.cal.com/video/xyz", "Cal.com"},
      {"https://cal.video/xyz", "Cal.com"},
      {"https://whereby.com/team-room", "Whereby"},
      {"https://whereby.com/user/settings", std::nullopt},
      {"https://meet.jit.si/MyRoom", "Jitsi Meet"},
      {"https://8x8.vc/company/room", "Jitsi Meet"},
      {"https://meet.around.co/r/abc", "Around"},
      {"HTTPS://MEET.GOOGLE.COM/abc-defg", std::nullopt},             // substring tests keep case
      {"", std::nullopt},
      {"not a url at all", std::nullopt},
  };
  for (const auto& [url, service] : cases) EXPECT_EQ(meeting_url_service(url), service) << url;
}

// The match fails only on a proven conflict. If either side is unknown the answer is true, so
// callers cannot read true as proof that the address belongs to the application.
TEST(MeetingUrlRules, AnApplicationMatchesAnAddressUnlessBothAreKnownAndDiffer) {
  const std::string zoom = "https://zoom.us/j/1234567";
  const std::string teams = "https://teams.microsoft.com/l/meetup-join/abc";
  const std::string webex = "https://acme.webex.com/meet/bob";
  EXPECT_TRUE(match_meeting_url("zoom", zoom));
  EXPECT_TRUE(match_meeting_url("Zoom", zoom));
  EXPECT_FALSE(match_meeting_url("Zoom", teams));
  // The application is spelled "Webex" here and the service "WebEx" in the address table, so a
  // plain comparison of the two names would fail this line.
  EXPECT_TRUE(match_meeting_url("Webex", webex));
  // Slack counts as a known application even though no address in the table above gives it as a
  // service, so a recognised address of another service conflicts with it.
  EXPECT_FALSE(match_meeting_url("Slack", zoom));
  EXPECT_FALSE(match_meeting_url("Slack huddle", webex));
  EXPECT_TRUE(match_meeting_url("Chrome", teams));                              // not a known application
  EXPECT_TRUE(match_meeting_url("Zoom", "https://meet.google.com/landing"));  // no recognised address
  EXPECT_TRUE(match_meeting_url("Zoom", "zoom:1234567"));                      // an identity, no address
}

TEST(MeetingIdentity, AddressesOfOneMeetingGiveOneIdentity) {
  using dazize_desktop::meeting_identity_from_url;
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://us04web.zoom.us/j/1234567?pwd=abc#x", "zoom:1234567"},
      {"https://zoom.us/wc/98765/join", "zoom:98765"},
      {"https://acme.zoom.us/j/1234", "acme.zoom.us/j/1234"},  // four digits are no meeting number
      {"https://notzoom.us/j/1234567", "notzoom.us/j/1234567"},
      {"https://www.www.Example.COM/Room/", "example.com/Room"},
      {"https://WWW.example.com/x", "www.example.com/x"},  // only a lower-case "www." goes
      {"https://meet.google.com/abc-defg-hij", "meet.google.com/abc-defg-hij"},
      {"https://meet.google.com/", "meet.google.com"},
      {"https://meet.google.com", "meet.google.com"},
      {"mailto:someone@example.com", std::nullopt},  // no host
      {"meet.google.com/abc", std::nullopt},         // not absolute
      {"", std::nullopt},
  };
  for (const auto& [url, identity] : cases) EXPECT_EQ(meeting_identity_from_url(url), identity) << url;
}

}  // namespace
}  // namespace ql::meeting
