#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/meeting_signals.hpp"

#include <charconv>

#include "core/logger.hpp"
#include "core/text.hpp"

namespace ql::meeting {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool process_name_matches(std::string_view name, std::string_view pattern) {
  return contains(text::unicode_lower(name), text::unicode_lower(pattern));
}

std::vector<std::string> meeting_apps_among(const std::vector<std::string>& process_names) {
  std::vector<std::string> lowered;
  lowered.reserve(process_names.size());
  for (const auto& name : process_names) lowered.push_back(text::unicode_lower(name));
  std::vector<std::string> apps;
  for (const auto& row : kMeetingProcessTable) {
    const std::string pattern = text::unicode_lower(row.pattern);
    bool found = false;
    for (const auto& name : lowered)
      if (contains(name, pattern)) {
        found = true;
        break;
      }
    if (!found) continue;
    bool listed = false;
    for (const auto& app : apps) listed = listed || app == row.display_name;
    if (!listed) apps.emplace_back(row.display_name);
  }
  return apps;
}

std::optional<std::uint16_t> udp_line_local_port(std::string_view line) {
  // Fields are separated by blanks or tabs, as the tool lays its columns out.
  auto skip_blanks = [&](std::size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
  };
  auto field_end = [&](std::size_t i) {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    return i;
  };
  std::size_t i = skip_blanks(0);
  if (!line.substr(i).starts_with("UDP")) return std::nullopt;
  i = skip_blanks(field_end(i));
  const std::size_t end = field_end(i);
  const std::string_view local = line.substr(i, end - i);
  const auto colon = local.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = local.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<UdpServiceMatch> udp_service_in(const std::vector<std::string>& lines) {
  std::vector<std::optional<std::uint16_t>> local_ports;
  local_ports.reserve(lines.size());
  for (const auto& line : lines) local_ports.push_back(udp_line_local_port(line));
  for (const auto& service : kUdpServicePorts)
    for (const auto& port : local_ports) {
      if (!port) continue;
      for (std::uint16_t wanted : service.ports)
        if (*port == wanted) return UdpServiceMatch{std::string(service.service), wanted};
    }
  return std::nullopt;
}

std::optional<std::string> window_title_service(std::string_view title) {
  const std::string t = text::unicode_lower(title);
  if (contains(t, "zoom meeting") || contains(t, "zoom webinar") || contains(t, "personal meeting room")) return "Zoom";
  if ((contains(t, "microsoft teams") && contains(t, "meeting")) || contains(t, "| meeting |"))
    return "Microsoft Teams";
  if (contains(t, kGoogleMeetHost) || contains(t, "google meet")) return "Google Meet";
  if (contains(t, "webex meeting") || contains(t, "cisco webex")) return "Webex";
  if (contains(t, "slack") && contains(t, "huddle")) return "Slack";
  if (contains(t, "discord") && (contains(t, "call") || contains(t, "voice"))) return "Discord";
  return std::nullopt;
}

std::optional<std::string> frontmost_name_answer(std::string_view program_file_name) {
  std::string name(program_file_name);
  if (name.ends_with(".exe")) name.erase(name.size() - 4);
  QL_DEBUG("[MeetingDetect]", "Frontmost app: {}", name);
  for (const auto& row : kMeetingProcessTable)
    if (process_name_matches(name, row.pattern)) return std::string(row.display_name);
  const std::string lower = text::unicode_lower(name);
  for (auto word : kBrowserWords)
    if (contains(lower, word)) return name;
  return std::nullopt;
}

std::vector<std::string> running_meeting_apps(platform::MeetingProbes& probes) {
  auto names = probes.running_process_names();
  if (!names) return {};
  return meeting_apps_among(*names);
}

bool meeting_app_running(platform::MeetingProbes& probes) { return !running_meeting_apps(probes).empty(); }

std::optional<std::string> detect_meeting_udp_traffic(platform::MeetingProbes& probes) {
  auto lines = probes.udp_endpoint_lines();
  if (!lines) return std::nullopt;
  if (auto match = udp_service_in(*lines)) {
    QL_INFO("[MeetingDetect]", "Network: Found {} UDP traffic on port {} (active call)", match->service, match->port);
    return std::move(match->service);
  }
  QL_DEBUG("[MeetingDetect]", "No UDP meeting traffic detected");
  return std::nullopt;
}

std::optional<std::string> frontmost_browser_or_app(platform::DesktopWindows& windows) {
  auto window = windows.foreground_window();
  if (!window) return std::nullopt;
  auto process = windows.window_process_id(*window);
  if (!process || *process == 0) return std::nullopt;
  auto program = windows.process_image_path(*process);
  if (!program || program->empty()) return std::nullopt;
  const std::string file = program->filename().string();
  if (file.empty()) return std::nullopt;
  return frontmost_name_answer(file);
}

void WindowTitles::clear() {
  std::lock_guard lock(mutex_);
  titles_.clear();
}

void WindowTitles::append(std::string title) {
  std::lock_guard lock(mutex_);
  titles_.push_back(std::move(title));
}

std::vector<std::string> WindowTitles::snapshot() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

void collect_window_title(platform::DesktopWindows& windows, platform::WindowHandle window, WindowTitles& titles) {
  auto title = windows.window_title(window);
  if (title && !title->empty()) titles.append(std::move(*title));
}

std::optional<std::string> score_window_titles(platform::DesktopWindows& windows, WindowTitles& titles) {
  titles.clear();
  for (platform::WindowHandle window : windows.visible_windows()) collect_window_title(windows, window, titles);
  for (const auto& title : titles.snapshot())
    if (auto service = window_title_service(title)) return service;
  return std::nullopt;
}

}  // namespace ql::meeting
