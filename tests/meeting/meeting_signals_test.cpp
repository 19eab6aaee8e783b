// The four meeting signals: the process table, the UDP port rule over the
// network tool's lines, the front window's application and the window-title
// rules, on scripted processes and a simulated desktop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meeting/meeting_signals.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_meeting_probes.hpp"
#include "support/log_capture.hpp"

namespace ql::meeting {
namespace {

using Names = std::vector<std::string>;

TEST(MeetingProcessTable, MatchesFollowTheTableOrderWithoutDuplicates) {
  EXPECT_EQ(meeting_apps_among({"Teams.exe"}), Names{});  // the classic client's name holds no pattern
  EXPECT_EQ(meeting_apps_among({"ms-teams.exe", "zoom.exe"}), (Names{"Zoom", "Microsoft Teams"}));
  EXPECT_EQ(meeting_apps_among({"slack", "zoom", "Slack Helper", "msteams", "CiscoCollabHost.exe", "webex"}),
            (Names{"Zoom", "Microsoft Teams", "Slack", "Webex"}));
  EXPECT_EQ(meeting_apps_among({"ZOOM.US"}), Names{"Zoom"});
  EXPECT_EQ(meeting_apps_among({"bash", "firefox-esr", "systemd"}), Names{});
  EXPECT_EQ(meeting_apps_among({}), Names{});
}

TEST(MeetingUdpRule, TheLocalPortIsParsedAndComparedExactly) {
  const std::pair<const char*, std::optional<std::uint16_t>> lines[] = {
      {"  UDP    0.0.0.0:3478           *:*", 3478},
      {"UDP\t127.0.0.1:8801\t*:*", 8801},
      {"  UDP    [::]:19302    *:*", 19302},
      {"  UDPv6  [fe80::1%4]:3479   *:*", 3479},
      {"  TCP    10.0.0.2:51234   52.1.1.1:8801   ESTABLISHED", std::nullopt},
      {"  UDP    0.0.0.0:34781          *:*", 34781},
      {"  UDP    0.0.0.0:99999          *:*", std::nullopt},
      {"  UDP    0.0.0.0:          *:*", std::nullopt},
      {"  UDP    0.0.0.0:3478x     *:*", std::nullopt},
      {"  UDP", std::nullopt},
      {"", std::nullopt},
      {"Active Connections", std::nullopt},
  };
  for (const auto& [line, port] : lines) EXPECT_EQ(udp_line_local_port(line), port) << line;
}

TEST(MeetingUdpRule, ServicesAreTriedInOrderOnLocalPortsOnly) {
  auto match = udp_service_in({"  UDP    0.0.0.0:3478   *:*"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->service, "Zoom");  // 3478 is also a Teams port
  EXPECT_EQ(match->port, 3478);
  // A remote meeting port, a longer port, a TCP line: no service.
  EXPECT_FALSE(udp_service_in({"  UDP    10.0.0.2:51000   52.1.1.1:8801",
                               "  UDP    0.0.0.0:34781   *:*",
                               "  TCP    0.0.0.0:8801   *:*"}));
  // The service order decides before the line order.
  match = udp_service_in({"  UDP    0.0.0.0:22466   *:*", "  UDP    0.0.0.0:3480   *:*"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->service, "Microsoft Teams");
  match = udp_service_in({"  UDP    0.0.0.0:19305   *:*"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->service, "Google Meet");
}

TEST(MeetingUdpRule, TheProbeLogsItsFindAndStaysQuietWhenTheTableCannotBeRead) {
  platform::SimMeetingProbes probes;
  ::ql::test::LogCapture log;
  probes.set_udp_lines(std::vector<std::string>{"  UDP    0.0.0.0:3478   *:*"});
  EXPECT_EQ(detect_meeting_udp_traffic(probes), "Zoom");
  EXPECT_TRUE(log.contains("[MeetingDetect] Network: Found Zoom UDP traffic on port 3478 (active call)"));
  probes.set_udp_lines(fail("table unreadable"));
  EXPECT_EQ(detect_meeting_udp_traffic(probes), std::nullopt);
  EXPECT_FALSE(log.contains("No UDP meeting traffic detected"));
}

TEST(MeetingWindowTitles, TitlesAreMatchedByTheRulesInTheirOrder) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Zoom Webinar - Topic", "Zoom"},
      {"ZOOM MEETING", "Zoom"},
      {"Alice's Personal Meeting Room", "Zoom"},
      {"Chat | Microsoft Teams", std::nullopt},
      {"Weekly sync | Microsoft Teams meeting", "Microsoft Teams"},
      {"Call | Meeting | Contoso", "Microsoft Teams"},
      {"abc-defg-hij - meet.google.com - Chromium", "Google Meet"},
      {"Google Meet - Firefox", "Google Meet"},
      {"Cisco Webex", "Webex"},
      {"Slack | huddle in #general", "Slack"},
      {"Slack | general", std::nullopt},
      {"Discord | voice connected", "Discord"},
      {"Discord | #random", std::nullopt},
      {"\u00c9quipe ZOOM MEETING", "Zoom"},
      {"", std::nullopt},
  };
  for (const auto& [title, service] : cases) EXPECT_EQ(window_title_service(title), service) << title;
}

TEST(MeetingWindowTitles, TheFirstMatchingWindowFrontToBackDecides) {
  platform::SimDesktopWindows desktop;
  desktop.add_window(1, {100, std::string("Discord | voice"), true, true});
  desktop.add_window(2, {101, std::string(""), true, true});
  desktop.add_window(3, {102, std::string("Slack huddle"), false, true});  // not visible
  desktop.add_window(4, {103, std::string("Zoom Meeting"), true, true});
  WindowTitles titles;
  titles.append("stale");
  // The last window added is on top.
  EXPECT_EQ(score_window_titles(desktop, titles), "Zoom");
  EXPECT_EQ(titles.snapshot(), (Names{"Zoom Meeting", "Discord | voice"}));
  desktop.remove_window(4);
  EXPECT_EQ(score_window_titles(desktop, titles), "Discord");
  desktop.remove_window(1);
  EXPECT_EQ(score_window_titles(desktop, titles), std::nullopt);
  EXPECT_EQ(titles.snapshot(), Names{});
}

TEST(MeetingFrontWindow, TheFrontApplicationIsAMeetingApplicationOrABrowser) {
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"msedge.exe", "msedge"},  // contains edge
      {"Slack.exe", "Slack"},    // the table's display name
      {"zoom", "Zoom"},
      {"firefox-esr", "firefox-esr"},
      {"Chrome.EXE", "Chrome.EXE"},  // only a lower-case ".exe" goes
      {"code", std::nullopt},
  };
  for (const auto& [file, answer] : names) EXPECT_EQ(frontmost_name_answer(file), answer) << file;

  platform::SimDesktopWindows desktop;
  EXPECT_EQ(frontmost_browser_or_app(desktop), std::nullopt);  // nothing in front
  desktop.add_window(7, {4242, std::string("Inbox"), true, true});
  desktop.set_foreground(7);
  EXPECT_EQ(frontmost_browser_or_app(desktop), std::nullopt);  // the program file cannot be read
  desktop.set_process_image(4242, std::filesystem::path("/usr/lib/firefox/firefox"));
  EXPECT_EQ(frontmost_browser_or_app(desktop), "firefox");
  desktop.add_window(8, {0, std::string("Zoom Meeting"), true, true});
  desktop.set_foreground(8);
  EXPECT_EQ(frontmost_browser_or_app(desktop), std::nullopt);  // the owner cannot be told
}

}  // namespace
}  // namespace ql::meeting
