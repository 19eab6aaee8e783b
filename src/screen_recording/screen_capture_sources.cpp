/*
 * Turns the platform's displays and windows into one list of records to choose from. Listing the
 * displays must succeed, while a failure to list windows still leaves the displays in the result.
 * Each window passes a filter and is then queried a second time for the title, process and size
 * its record needs. Nothing is cached here, so a window that vanishes between the two queries is
 * simply left out.
 */
#include "screen_recording/screen_capture_sources.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::screen_recording {
namespace {

constexpr std::string_view kDisplayDevicePrefix = "\\\\.\\DISPLAY";

std::string trim_title(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::uint32_t this_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace

std::optional<std::uint64_t> parse_source_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked after the sign is removed, so a lone "+" is rejected as well.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a 5 still fits (the maximum) and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint32_t display_number(const std::optional<std::string>& device_name, std::size_t position) {
  const auto fallback = static_cast<std::uint32_t>(position + 1);
  if (!device_name) return fallback;
  std::string rest = *device_name;
  // Searches from the start each time, since a removal can join the text around it into a new
  // prefix. A name ending in DISPLAY2 after the usual prefix leaves 2; one such as "HDMI-1" falls
  // back to the position.
  for (auto at = rest.find(kDisplayDevicePrefix); at != std::string::npos; at = rest.find(kDisplayDevicePrefix))
    rest.erase(at, kDisplayDevicePrefix.size());
  auto number = parse_source_number(rest);
  if (!number || *number > UINT32_MAX) return fallback;
  return static_cast<std::uint32_t>(*number);
}

bool is_capturable_window(platform::ScreenCapture& screen, std::uint64_t handle) {
  // An unknown process id compares unequal to this one and passes here; window_capture_source
  // turns such a window away later.
  auto w = screen.window(handle);
  return w && w->visible && w->process_id != this_process_id() && w->client_area_readable && !w->is_child &&
         !w->is_tool_window;
}

std::optional<ScreenCaptureSource> window_capture_source(platform::ScreenCapture& screen, std::uint64_t handle) {
  if (!is_capturable_window(screen, handle)) return std::nullopt;
  auto w = screen.window(handle);
  if (!w) return std::nullopt;
  const std::string title = trim_title(w->title.value_or(""));
  if (title.empty()) return std::nullopt;
  if (!w->process_id || *w->process_id == 0 || *w->process_id == this_process_id()) return std::nullopt;
  ScreenCaptureSource source;
  source.id = fmt::format("window:{}", handle);
  source.kind = "window";
  source.name = title;
  source.app_name = w->process_name;
  if (w->rect) {
    // A negative extent would become a huge unsigned number, so it is stored as 0.
    source.width = w->rect->width > 0 ? static_cast<std::uint32_t>(w->rect->width) : 0;
    source.height = w->rect->height > 0 ? static_cast<std::uint32_t>(w->rect->height) : 0;
  }
  return source;
}

Result<std::vector<ScreenCaptureSource>> list_screen_capture_sources(platform::ScreenCapture& screen) {
  auto displays = screen.displays();
  if (!displays) return fail(fmt::format("Failed to list displays: {}", displays.error().message));
  std::vector<ScreenCaptureSource> sources;
  for (std::size_t p = 0; p < displays->size(); ++p) {
    const auto& d = (*displays)[p];
    const auto number = display_number(d.device_name, p);
    ScreenCaptureSource source;
    source.id = fmt::format("display:{}", number);
    source.kind = "display";
    source.name = d.friendly_name ? *d.friendly_name : fmt::format("Display {}", number);
    source.width = d.width.value_or(0);
    source.height = d.height.value_or(0);
    sources.push_back(std::move(source));
  }
  auto windows = screen.windows();
  if (!windows) {
    QL_WARN("[ScreenRec]", "Window enumeration failed: {}", windows.error().message);
    return sources;
  }
  for (auto handle : *windows)
    if (auto source = window_capture_source(screen, handle)) sources.push_back(std::move(*source));
  return sources;
}

bool screen_recording_supported(platform::ScreenCapture& screen) { return screen.supported(); }

}  // namespace ql::screen_recording
