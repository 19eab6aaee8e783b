#pragma once
// The four probes a detection pass combines, each asking the machine one
// question and answering with a display name or nothing: which known
// meeting applications run, whether a meeting service's UDP port is in
// use, which application is in front (a meeting application or a web
// browser), and whether a visible window's title shows a meeting.
//
// The tables and rules are pure functions; the probes block while they ask
// the platform and belong on a thread of their own (see probe_thread.hpp),
// never on a runtime worker.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_windows.hpp"
#include "platform/meeting_probes.hpp"

namespace ql::meeting {

struct MeetingProcessPattern {
  std::string_view pattern;
  std::string_view display_name;
};

// MEETING_PROCESS_TABLE, in its order.
inline constexpr std::array<MeetingProcessPattern, 14> kMeetingProcessTable{{
    {"zoom", "Zoom"},
    {"Microsoft Teams", "Microsoft Teams"},
    {"ms-teams", "Microsoft Teams"},
    {"msteams", "Microsoft Teams"},
    {"Slack", "Slack"},
    {"Discord", "Discord"},
    {"Webex", "Webex"},
    {"WebexHost", "Webex"},
    {"CiscoCollabHost", "Webex"},
    {"FaceTime", "FaceTime"},
    {"Skype", "Skype"},
    {"GoTo Meeting", "GoTo Meeting"},
    {"BlueJeans", "BlueJeans"},
    {"Around", "Around"},
}};

struct UdpServicePorts {
  std::string_view service;
  std::span<const std::uint16_t> ports;
};

inline constexpr std::array<std::uint16_t, 7> kZoomUdpPorts{8801, 8802, 8803, 3478, 3479, 19302, 19303};
inline constexpr std::array<std::uint16_t, 4> kTeamsUdpPorts{3478, 3479, 3480, 3481};
inline constexpr std::array<std::uint16_t, 8> kMeetUdpPorts{19302, 19303, 19304, 19305, 19306, 19307, 19308, 19309};
inline constexpr std::array<std::uint16_t, 1> kSlackUdpPorts{22466};

// UDP_SERVICE_PORTS, in its order: a port listed under two services
// reports the first (Zoom).
inline constexpr std::array<UdpServicePorts, 4> kUdpServicePorts{{
    {"Zoom", kZoomUdpPorts},
    {"Microsoft Teams", kTeamsUdpPorts},
    {"Google Meet", kMeetUdpPorts},
    {"Slack", kSlackUdpPorts},
}};

inline constexpr std::array<std::string_view, 4> kBrowserWords{"chrome", "safari", "firefox", "edge"};

// The web host Google Meet's meetings live on, for the window-title rule.
inline constexpr std::string_view kGoogleMeetHost = "meet.google.com";

// The name, lower-cased (Unicode), contains the pattern, lower-cased.
bool process_name_matches(std::string_view name, std::string_view pattern);

// The display names of the table rows that at least one of `process_names`
// matches: table order, no duplicates.
std::vector<std::string> meeting_apps_among(const std::vector<std::string>& process_names);

// The local port of an endpoint line in the network statistics tool's
// form: the line, without its leading white space, begins with "UDP"; its
// second field is the local address, whose port follows the last colon and
// is all decimal digits. None for any other line (a "TCP" line, a
// malformed port).
std::optional<std::uint16_t> udp_line_local_port(std::string_view line);

struct UdpServiceMatch {
  std::string service;
  std::uint16_t port = 0;
};

// The first service of kUdpServicePorts (services in order, then lines in
// order, then the service's ports in order) whose port equals a line's
// local port exactly.
std::optional<UdpServiceMatch> udp_service_in(const std::vector<std::string>& lines);

// The service the title shows, by the window-title rules in their order
// (tested on the Unicode lower-cased title): "Zoom", "Microsoft Teams",
// "Google Meet", "Webex", "Slack" or "Discord"; none when no rule holds.
std::optional<std::string> window_title_service(std::string_view title);

// What the front-most application is called for detection, from its
// program file's name: ".exe" removed from the end (case-sensitive); the
// display name of the first process-table row the name matches; otherwise
// the name itself when it contains a browser word (lower-cased); else none.
std::optional<std::string> frontmost_name_answer(std::string_view program_file_name);

// ---- the probes (blocking) ----

// One process snapshot matched against the table; empty when the snapshot
// cannot be taken.
std::vector<std::string> running_meeting_apps(platform::MeetingProbes& probes);
// Whether running_meeting_apps is not empty (a snapshot of its own).
bool meeting_app_running(platform::MeetingProbes& probes);
// The service whose UDP port is in use, logging "Network: Found {} UDP
// traffic on port {} (active call)"; none, with the debug line "No UDP
// meeting traffic detected", when no line matches, and none without a line
// when the table cannot be read.
std::optional<std::string> detect_meeting_udp_traffic(platform::MeetingProbes& probes);
// The front window's application by frontmost_name_answer; none when no
// window is in front, its process cannot be told or its program file
// cannot be read.
std::optional<std::string> frontmost_browser_or_app(platform::DesktopWindows& windows);

// The titles gathered by the last enumeration, front to back. Refilled by
// every score_window_titles; it outlives a pass. Safe for concurrent use.
class WindowTitles {
 public:
  void clear();
  void append(std::string title);
  std::vector<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> titles_;
};

// The enumeration's step for one window: a visible window with a title that
// is not empty has it appended.
void collect_window_title(platform::DesktopWindows& windows, platform::WindowHandle window, WindowTitles& titles);
// Empties `titles`, gathers the visible windows' titles front to back, and
// answers the service of the first title that satisfies a rule.
std::optional<std::string> score_window_titles(platform::DesktopWindows& windows, WindowTitles& titles);

}  // namespace ql::meeting
