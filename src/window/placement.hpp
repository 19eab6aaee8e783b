#pragma once
// The shared operations that place, size, create and restore the
// program's windows. Each talks to the shell synchronously and returns
// success or the shell's error (its text); callers decide whether to drop
// a placement error. None is a front-end command.
//
// Which monitor a placement uses belongs to the caller: the main window's
// commands, the resize of the dictation bar and the debug plate place on
// the primary monitor; the presenters and the meeting prompt on the
// monitor the window is on. With no such monitor a placement does nothing
// and succeeds.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::window {

enum class PlacementMonitor { Primary, Current };

// round(value), halves away from zero, held inside the range of int; NaN
// gives 0.
int round_to_pixels(double value);

// The monitor a placement uses; nullopt when the shell names none.
Result<std::optional<platform::Monitor>> placement_monitor(platform::Shell& shell, const std::string& label,
                                                          PlacementMonitor which);

// Top-right corner of the monitor's whole area (not its work area),
// physical pixels: x = left + max(width - (right + outer width), 0);
// y = top + `top` when `top` is positive, else the monitor's top.
Result<void> place_window_top_right(platform::Shell& shell, const std::string& label, int top, int right,
                                    PlacementMonitor which = PlacementMonitor::Primary);

// Centred in the work area (integer division), its bottom edge
// round(margin x max(scale, 1)) physical pixels above the work area's
// bottom, never above its top. `margin` is logical pixels.
Result<void> place_window_bottom_center(platform::Shell& shell, const std::string& label, int margin,
                                        PlacementMonitor which = PlacementMonitor::Primary);

// A corner of the primary monitor's work area, `margin` physical pixels
// in: "bottom-right", "top-right", "top-left"; any other text the
// bottom-left. A negative margin counts as 0 at the left and top only.
Result<void> place_window_in_corner(platform::Shell& shell, const std::string& label, std::string_view corner,
                                    int margin);

// The compact recording page in the top-right corner of the work area of
// the window's monitor (the window's own when it is visible, else the one
// "main" is on, else the window's, else the primary), 24 logical pixels in
// from its right and top edges: minimum min(available, 420 x 520), size
// min(available, 520 x 760), logical. Error text: "No monitor available
// for the recording page", or the shell's.
Result<void> fit_recording_page(platform::Shell& shell, const std::string& label);

// The dashboard's sizes, logical pixels: full (and its minimum, which a
// restored layout keeps too) and as the compact recording page.
inline constexpr platform::LogicalSize kDashboardSize{940, 780};
inline constexpr platform::LogicalSize kDashboardMinSize{700, 500};
inline constexpr platform::LogicalSize kRecordingPageSize{520, 760};
inline constexpr platform::LogicalSize kRecordingPageMinSize{420, 520};

// Creates the web-view window "dashboard" (dashboard_window_spec); the
// error is the shell's text. Also known as `build_dashboard_window`.
Result<void> create_dashboard_window(platform::Shell& shell, double width, double height, double min_width,
                                     double min_height, bool visible);

// A window's bounds, physical pixels: outer position, inner size, and
// whether it reported itself maximized or full screen.
struct WindowLayout {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const WindowLayout&) const = default;
};

// Fails when the outer position or the inner size cannot be read; a
// failed maximized or full-screen query counts as false.
Result<WindowLayout> capture_window_layout(platform::Shell& shell, const std::string& label);

// None: the default dashboard layout (940 x 780, minimum 700 x 500,
// centred). A layout: its physical size, the minimum 700 x 500, its
// position when it still lies on an attached monitor (or the monitors
// cannot be listed), else centred; then full screen or maximized as it was.
Result<void> apply_window_layout(platform::Shell& shell, const std::string& label,
                                 const std::optional<WindowLayout>& layout);

// The dashboard made compact for a recording, with the bounds it had
// before (none: it did not exist, which stands for the default layout) and
// the bounds measured right after it was made compact.
struct RecordingPageLayoutState {
  std::optional<std::string> recording_id;
  std::optional<WindowLayout> previous_layout;
  std::optional<WindowLayout> compact_layout;
};

// The one process-wide record, absent until a compact page is opened.
struct RecordingPageLayoutSlot {
  std::mutex mutex;
  std::optional<RecordingPageLayoutState> state;
};
RecordingPageLayoutSlot& recording_page_layout();

struct NotApplicable {};
struct ChangedByUser {};
// What restoring the dashboard comes to: not this state's business, left
// alone because the user moved or resized the compact page, or the layout
// to put back (none: the default one).
using RestorableLayout = std::variant<NotApplicable, ChangedByUser, std::optional<WindowLayout>>;

RestorableLayout take_restorable_layout(const std::optional<RecordingPageLayoutState>& state,
                                        const std::optional<std::string>& recording_id,
                                        const std::optional<WindowLayout>& current);

}  // namespace ql::window
