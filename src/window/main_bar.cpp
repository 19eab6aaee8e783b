#define QL_LOG_TARGET "quillory_recorder_lib::window"
#include "window/main_bar.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "platform/app_settings.hpp"
#include "window/cursor_passthrough.hpp"
#include "window/labels.hpp"
#include "window/placement.hpp"

namespace ql::window {
namespace {

constexpr const char* kBarSettingsFile = "settings.json";
constexpr const char* kWindowStyleKey = "window_style";
constexpr const char* kFloatingStyle = "floating";
// Where the bar goes when no primary monitor is named.
constexpr int kBarFallbackTop = 60;
constexpr int kBarFallbackRight = 24;
constexpr double kWindowWidthFixedHeight = 60;
constexpr double kWindowHeightFixedWidth = 350;

// max(a, b) where a NaN operand yields the other.
double bar_max(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

Result<void> bar_prefixed(Result<void> r, std::string_view prefix) {
  if (!r) return fail(fmt::format("{}: {}", prefix, r.error().message));
  return {};
}

// Resizes to a checked logical size; the error carries `prefix`.
Result<void> bar_resize(platform::Shell& shell, const std::string& label, platform::LogicalSize size,
                        std::string_view prefix) {
  auto checked = checked_window_size(shell, label, size);
  if (!checked) return fail(fmt::format("{}: {}", prefix, checked.error().message));
  return bar_prefixed(shell.set_size(label, *checked), prefix);
}

BarWindowDebug bar_debug_entry(platform::Shell& shell, const std::string& label, bool visible,
                               platform::PhysicalPosition position, platform::PhysicalSize size) {
  return {visible,
          position.x,
          position.y,
          static_cast<std::uint32_t>(std::max(0, size.width)),
          static_cast<std::uint32_t>(std::max(0, size.height)),
          shell.scale_factor(label).value_or(1.0)};
}

}  // namespace

Result<platform::LogicalSize> checked_window_size(platform::Shell& shell, const std::string& label,
                                                  platform::LogicalSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0)
    return fail(fmt::format("invalid window size {}x{}", size.width, size.height));
  auto monitor = shell.current_monitor(label);
  if (monitor && *monitor) {
    const auto most = platform::to_logical((*monitor)->size, (*monitor)->scale);
    if (most.width > 0) size.width = std::min(size.width, most.width);
    if (most.height > 0) size.height = std::min(size.height, most.height);
  }
  return size;
}

std::string get_window_style(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, kBarSettingsFile);
  if (!store) {
    QL_WARN("[WindowStyle]", "Failed to read settings store, defaulting to floating: {}", store.error().message);
    return kFloatingStyle;
  }
  // Whatever is stored ("notch" among others), only the floating bar
  // exists on this platform.
  (void)(*store)->get(kWindowStyleKey);
  return kFloatingStyle;
}

Result<void> set_window_style(const WindowServices& window, std::string_view) {
  auto store = platform::open_app_settings_file(window.settings, kBarSettingsFile);
  if (!store) return fail(fmt::format("Failed to open settings store: {}", store.error().message));
  (*store)->set(kWindowStyleKey, kFloatingStyle);
  if (auto saved = (*store)->save(); !saved)
    return fail(fmt::format("Failed to save window style: {}", saved.error().message));
  return restore_floating_bar(window.shell);
}

Result<void> position_floating_bar(platform::Shell& shell, const std::string& label) {
  auto monitor = QL_TRY(shell.primary_monitor(label));
  if (!monitor) return place_window_top_right(shell, label, kBarFallbackTop, kBarFallbackRight);
  const double s = QL_TRY(shell.scale_factor(label));
  const auto outer = QL_TRY(shell.outer_size(label));
  BarSize paint;
  if (auto reported = bar_slots().floating_bar_paint.get()) {
    paint = *reported;
  } else {
    const auto window = platform::to_logical(outer, s);
    paint = {window.width - 2 * kFloatingBarMargin, window.height - 2 * kFloatingBarMargin};
  }
  // The work area in the window's logical pixels.
  const auto& area = monitor->work_area;
  const double wx = area.x / s, wy = area.y / s, ww = area.width / s, wh = area.height / s;
  const BarOrigin origin = floating_bar_origin();
  const double x = bar_max(wx + ww - kFloatingBarRightGap - paint.width - origin.x, wx);
  const double y = bar_max(wy + (wh - paint.height) * 0.5 - origin.y, wy);
  return shell.set_position(label, platform::LogicalPosition{x, y});
}

Result<void> restore_floating_bar(platform::Shell& shell) {
  if (!shell.has_window(kMainWindow)) return fail("Main window not found");
  auto& slots = bar_slots();
  BarSize size = kFloatingBarDefaultSize;
  if (auto window = slots.floating_bar_window.get()) {
    size = *window;
  } else if (auto paint = slots.floating_bar_paint.get()) {
    size = {paint->width + 2 * kFloatingBarMargin, paint->height + 2 * kFloatingBarMargin};
  }
  QL_TRY(bar_resize(shell, kMainWindow, {size.width, size.height}, "Failed to resize window"));
  slots.floating_bar_needs_placement.store(true);
  QL_TRY(bar_prefixed(position_floating_bar(shell, kMainWindow), "Failed to position window"));
  QL_INFO("[Notch]", "Disabled notch mode, restored to floating bar");
  return {};
}

Result<void> set_floating_bar_window(platform::Shell& shell, const std::string& label, double width, double height) {
  auto checked = checked_window_size(shell, label, {width, height});
  if (!checked) return fail(fmt::format("Failed to resize bar window: {}", checked.error().message));
  bar_slots().floating_bar_window.set(BarSize{checked->width, checked->height});
  return bar_prefixed(shell.set_size(label, *checked), "Failed to resize bar window");
}

BarOrigin floating_bar_origin() {
  return bar_slots().floating_bar_origin.get().value_or(BarOrigin{kFloatingBarMargin, kFloatingBarMargin});
}

void set_floating_bar_paint(platform::Shell& shell, const std::string& label, double width, double height,
                            std::optional<double> left, std::optional<double> top, bool tooltip_changed) {
  auto& slots = bar_slots();
  const auto usable = [](std::optional<double> v) {
    return v && std::isfinite(*v) && *v >= 0 ? *v : kFloatingBarMargin;
  };
  const BarOrigin origin{usable(left), usable(top)};
  const bool moved = slots.floating_bar_origin.exchange(origin) != origin;
  const BarSize paint{bar_max(width, 0), bar_max(height, 0)};
  const auto before = slots.floating_bar_paint.exchange(paint);
  if (slots.floating_bar_needs_placement.exchange(false)) (void)position_floating_bar(shell, label);
  // On a screen without a compositor the window takes the shape of the bar.
  if (before != paint || moved || tooltip_changed) shell.reshape_to_page(label);
}

Result<void> set_window_width(platform::Shell& shell, const std::string& label, std::uint32_t width) {
  return bar_resize(shell, label, {static_cast<double>(width), kWindowWidthFixedHeight}, "Failed to resize window");
}

Result<void> set_window_height(platform::Shell& shell, const std::string& label, std::uint32_t height) {
  auto monitor = shell.current_monitor(label);
  if (!monitor) return fail(fmt::format("Failed to get monitor: {}", monitor.error().message));
  if (!*monitor) return fail("No monitor found");
  auto position = shell.outer_position(label);
  if (!position) return fail(fmt::format("Failed to get window position: {}", position.error().message));
  QL_TRY(bar_resize(shell, label, {kWindowHeightFixedWidth, static_cast<double>(height)}, "Failed to resize window"));
  // The new size and the monitor in one unit (physical pixels), against
  // the monitor's own rectangle.
  const auto& m = **monitor;
  const double s = shell.scale_factor(label).value_or(m.scale);
  const auto size = shell.outer_size(label).value_or(
      platform::to_physical(platform::LogicalSize{kWindowHeightFixedWidth, static_cast<double>(height)}, s)
          .value_or(platform::PhysicalSize{}));
  const long long right = static_cast<long long>(m.position.x) + m.size.width;
  const long long bottom = static_cast<long long>(m.position.y) + m.size.height;
  long long nx = position->x + size.width <= right ? position->x : right - size.width;
  nx = std::max<long long>(nx, m.position.x);
  long long ny = position->y + size.height <= bottom ? position->y : bottom - size.height;
  ny = std::max<long long>(ny, m.position.y);
  const platform::PhysicalPosition target{static_cast<int>(nx), static_cast<int>(ny)};
  return bar_prefixed(shell.set_position(label, target), "Failed to reposition window");
}

Result<void> setup_window_positioning(const WindowServices& window) {
  if (!window.shell.has_window(kMainWindow)) return fail("No window found");
  // Read once here for the pointer loop too, which would otherwise open
  // the settings store 25 times a second: no command stores anything but
  // the floating style, so it cannot change while the program runs.
  std::string style = get_window_style(window.settings);
  QL_TRY(position_floating_bar(window.shell, kMainWindow));
  // Placed by a guess at its painted size (the configured window less the
  // margins): the page's first report of the size it really paints places
  // it again, before the page asks for the window that fits it.
  bar_slots().floating_bar_needs_placement.store(true);
  spawn_cursor_passthrough_loop(window, std::move(style));
  return {};
}

Result<WindowDebugState> window_debug_state(platform::Shell& shell) {
  WindowDebugState state;
  for (auto [label, entry] : {std::pair{kMainWindow, &state.main}, std::pair{kDictationWindow, &state.dictation}}) {
    if (!shell.has_window(label)) continue;
    const bool visible = QL_TRY(shell.is_visible(label));
    const auto position = QL_TRY(shell.outer_position(label));
    const auto size = QL_TRY(shell.outer_size(label));
    *entry = bar_debug_entry(shell, label, visible, position, size);
  }
  return state;
}

Result<nlohmann::ordered_json> get_window_debug_state(platform::Shell& shell) {
  auto state = QL_TRY(window_debug_state(shell));
  return nlohmann::ordered_json::parse(json::write(state));
}

}  // namespace ql::window
