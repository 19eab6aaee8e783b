/*
 * Computes window positions from monitor geometry and captures, applies and judges window layouts.
 * The placing functions choose a monitor, read the window's outer size, work in 64 bits and clamp
 * to int before setting a physical position. fit_recording_page resizes first, because its
 * position depends on the outer size that results. capture_window_layout and apply_window_layout
 * are counterparts, while take_restorable_layout calls no shell and decides from the records it is
 * given whether a layout should be put back.
 */
#include "window/placement.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "window/labels.hpp"
#include "window/window_specs.hpp"

namespace ql::window {
namespace {

// Sums in 64 bits, brought back inside int: monitors and margins come from
// outside and may be far off.
int placement_clamp(long long value) {
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

constexpr double kRecordingPageMargin = 24;
// How far a measured layout may drift (physical pixels) and still count as
// the one the program left.
constexpr long long kLayoutTolerance = 2;

}  // namespace

int round_to_pixels(double value) {
  // NaN would pass both range checks below, since its comparisons are false, and reach a cast that
  // is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The range is checked on the double, before the cast: 3e9 gives INT_MAX, while 2.5 gives 3 and
  // -2.5 gives -3.
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

Result<std::optional<platform::Monitor>> placement_monitor(platform::Shell& shell, const std::string& label,
                                                          PlacementMonitor which) {
  return which == PlacementMonitor::Primary ? shell.primary_monitor(label) : shell.current_monitor(label);
}

Result<void> place_window_top_right(platform::Shell& shell, const std::string& label, int top, int right,
                                    PlacementMonitor which) {
  auto monitor = QL_TRY(placement_monitor(shell, label, which));
  if (!monitor) return {};
  const auto outer = QL_TRY(shell.outer_size(label));
  // Negative when the window and its margin do not fit; the window then starts at the monitor's
  // left edge. A 420 wide window on a 1920 wide monitor with a margin of 24 gets 1920 - 24 - 420 =
  // 1476.
  const long long free = static_cast<long long>(monitor->size.width) - right - outer.width;
  const int x = placement_clamp(monitor->position.x + std::max(free, 0LL));
  const int y = placement_clamp(static_cast<long long>(monitor->position.y) + (top > 0 ? top : 0));
  return shell.set_position(label, platform::PhysicalPosition{x, y});
}

Result<void> place_window_bottom_center(platform::Shell& shell, const std::string& label, int margin,
                                        PlacementMonitor which) {
  auto monitor = QL_TRY(placement_monitor(shell, label, which));
  if (!monitor) return {};
  const auto outer = QL_TRY(shell.outer_size(label));
  const int m = round_to_pixels(margin * std::max(monitor->scale, 1.0));
  const auto& area = monitor->work_area;
  // Not held at the left edge: a 2000 wide window in a 1920 wide area gets an offset of -40 and
  // hangs over equally on both sides.
  const int x = placement_clamp(area.x + (static_cast<long long>(area.width) - outer.width) / 2);
  // With an area at y = 30, 1050 high, a margin of 15 and a window 100 high, this is 30 + 1050 -
  // 15 - 100 = 965. A window too tall for the area is moved down to its top edge by the next line.
  const long long bottom = static_cast<long long>(area.y) + area.height - m - outer.height;
  const int y = placement_clamp(std::max(bottom, static_cast<long long>(area.y)));
  return shell.set_position(label, platform::PhysicalPosition{x, y});
}

Result<void> place_window_in_corner(platform::Shell& shell, const std::string& label, std::string_view corner,
                                    int margin) {
  auto monitor = QL_TRY(shell.primary_monitor(label));
  if (!monitor) return {};
  const auto outer = QL_TRY(shell.outer_size(label));
  const auto& a = monitor->work_area;
  const long long inset = std::max(margin, 0);
  const int left = placement_clamp(a.x + inset);
  const int top = placement_clamp(a.y + inset);
  const int right = placement_clamp(a.x + std::max(static_cast<long long>(a.width) - margin - outer.width, 0LL));
  const int bottom = placement_clamp(a.y + std::max(static_cast<long long>(a.height) - margin - outer.height, 0LL));
  // Bottom-left is the starting value, so an unknown corner name needs no branch of its own.
  platform::PhysicalPosition p{left, bottom};
  if (corner == "bottom-right") p = {right, bottom};
  else if (corner == "top-right") p = {right, top};
  else if (corner == "top-left") p = {left, top};
  return shell.set_position(label, p);
}

Result<void> fit_recording_page(platform::Shell& shell, const std::string& label) {
  // A missing window, a failed query and an unnamed monitor all become nullopt, so each candidate
  // simply gives way to the next.
  const auto current_of = [&](const std::string& l) -> std::optional<platform::Monitor> {
    if (!shell.has_window(l)) return std::nullopt;
    auto m = shell.current_monitor(l);
    return m ? *m : std::nullopt;
  };
  std::optional<platform::Monitor> monitor;
  // A failed visibility query counts as hidden, which lets the main window's monitor come first.
  if (shell.is_visible(label).value_or(false)) monitor = current_of(label);
  if (!monitor) monitor = current_of(kMainWindow);
  if (!monitor) monitor = current_of(label);
  if (!monitor) {
    auto primary = shell.primary_monitor(label);
    if (primary) monitor = *primary;
  }
  if (!monitor) return fail("No monitor available for the recording page");

  const double s = std::max(monitor->scale, 1.0);
  const int m = round_to_pixels(kRecordingPageMargin * s);
  // The margin is taken off both sides. A 1366 x 768 area at scale 2 has m = 48 and d = 96,
  // leaving 1270 x 672 physical or 635 x 336 logical pixels; the size becomes 520 x 336 and the
  // minimum 420 x 336.
  const long long d = 2LL * std::max(m, 0);
  const auto& a = monitor->work_area;
  const double aw = static_cast<double>(std::max(static_cast<long long>(a.width) - d, 0LL));
  const double ah = static_cast<double>(std::max(static_cast<long long>(a.height) - d, 0LL));
  // The logical pairs below go through the window's own scale factor; the
  // work area is measured with the monitor's, which is the same one.
  QL_TRY(shell.set_min_size(label, platform::LogicalSize{std::min(aw / s, kRecordingPageMinSize.width),
                                                         std::min(ah / s, kRecordingPageMinSize.height)}));
  // Comes after the new minimum: under the dashboard's minimum width of 700 a request for 520
  // could be held back.
  QL_TRY(shell.set_size(label,
                        platform::LogicalSize{std::min(aw / s, kRecordingPageSize.width),
                                              std::min(ah / s, kRecordingPageSize.height)}));
  // Read after the resize, as the frame and the window manager decide the real outer size.
  const auto outer = QL_TRY(shell.outer_size(label));
  const long long ax = a.x, ay = a.y;
  const long long x = outer.width >= a.width ? ax : std::max(ax, ax + a.width - outer.width - m);
  // The top gap shrinks when the margin does not fit: an area 800 high and a window 790 high leave
  // a gap of 10, not 24.
  const long long y = outer.height >= a.height ? ay : std::max(ay, ay + std::min<long long>(a.height - outer.height, m));
  return shell.set_position(label, platform::PhysicalPosition{placement_clamp(x), placement_clamp(y)});
}

Result<void> create_dashboard_window(platform::Shell& shell, double width, double height, double min_width,
                                     double min_height, bool visible) {
  return shell.create_window(dashboard_window_spec(width, height, min_width, min_height, visible));
}

Result<WindowLayout> capture_window_layout(platform::Shell& shell, const std::string& label) {
  const auto position = QL_TRY(shell.outer_position(label));
  const auto size = QL_TRY(shell.inner_size(label));
  WindowLayout layout;
  layout.x = position.x;
  layout.y = position.y;
  // A negative side becomes 0 first; cast directly to unsigned it would wrap to a huge number.
  layout.width = static_cast<std::uint32_t>(std::max(size.width, 0));
  layout.height = static_cast<std::uint32_t>(std::max(size.height, 0));
  layout.maximized = shell.is_maximized(label).value_or(false);
  layout.fullscreen = shell.is_fullscreen(label).value_or(false);
  return layout;
}

Result<void> apply_window_layout(platform::Shell& shell, const std::string& label,
                                 const std::optional<WindowLayout>& layout) {
  const platform::LogicalSize minimum = kDashboardMinSize;
  if (!layout) {
    QL_TRY(shell.set_size(label, kDashboardSize));
    QL_TRY(shell.set_min_size(label, minimum));
    return shell.center(label);
  }
  // A stored side above INT_MAX would not fit the shell's int.
  const auto clamp_size = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX)); };
  QL_TRY(shell.set_size(label, platform::PhysicalSize{clamp_size(layout->width), clamp_size(layout->height)}));
  // Raises the minimum again after fit_recording_page lowered it to 420 x 520 or less.
  QL_TRY(shell.set_min_size(label, minimum));
  const long long lx = layout->x, ly = layout->y;
  const long long lw = layout->width, lh = layout->height;
  // Stays true when the monitors cannot be listed or the list is empty, so the saved position is
  // then used as it is.
  bool on_screen = true;
  if (auto monitors = shell.available_monitors(label); monitors && !monitors->empty()) {
    on_screen = std::ranges::any_of(*monitors, [&](const platform::Monitor& m) {
      const long long mx = m.position.x, my = m.position.y;
      // A strict overlap of the two rectangles, for which one shared pixel is enough. A layout at
      // x = 1920 only touches a monitor spanning 0 to 1920 and does not count.
      return mx < lx + lw && lx < mx + m.size.width && my < ly + lh && ly < my + m.size.height;
    });
  }
  if (on_screen) {
    QL_TRY(shell.set_position(label, platform::PhysicalPosition{layout->x, layout->y}));
  } else {
    QL_TRY(shell.center(label));
  }
  // Full screen wins when both flags are set; maximize is then not called.
  if (layout->fullscreen) return shell.set_fullscreen(label, true);
  if (layout->maximized) return shell.maximize(label);
  return {};
}

// The slot is created on the first call and lives as long as the process. The function takes no
// lock: callers hold the slot's mutex while they use its state.
RecordingPageLayoutSlot& recording_page_layout() {
  static RecordingPageLayoutSlot slot;
  return slot;
}

// Changes none of its arguments, so clearing the stored state is left to the caller.
RestorableLayout take_restorable_layout(const std::optional<RecordingPageLayoutState>& state,
                                        const std::optional<std::string>& recording_id,
                                        const std::optional<WindowLayout>& current) {
  if (!state) return NotApplicable{};
  // No id matches any state; a given id must equal the stored one, and a state without an id does
  // not match it.
  if (recording_id && state->recording_id != recording_id) return NotApplicable{};
  // Without both measurements there is nothing to compare, and the previous layout is handed back.
  if (state->compact_layout && current) {
    const auto& c = *state->compact_layout;
    // Differences of up to 2 pixels are accepted: 100 against 102 is unchanged, 103 has drifted.
    const auto drifted = [](long long a, long long b) { return std::llabs(a - b) > kLayoutTolerance; };
    if (drifted(c.x, current->x) || drifted(c.y, current->y) || drifted(c.width, current->width) ||
        drifted(c.height, current->height) || c.fullscreen != current->fullscreen ||
        c.maximized != current->maximized)
      return ChangedByUser{};
  }
  // May hold an empty optional, which asks for the default layout and is not the same as
  // NotApplicable.
  return state->previous_layout;
}

}  // namespace ql::window
