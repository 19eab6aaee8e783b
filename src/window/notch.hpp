#pragma once
// The notch bar (a bar hanging from the top of a display with a camera
// notch) and the painted areas the front end reports for the cursor hit
// tests. No display here has a notch: its information is always empty, so
// asking for the notch layout gives the floating bar.
//
// The hit tests answer whether the pointer is over what a transparent
// window actually paints; the cursor loop reads them (together with
// bar_slots()) to let clicks on the rest fall through.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "platform/shell.hpp"

namespace ql::window {

struct NotchInfo {
  bool has_notch = false;
  double notch_height = 0;
  double notch_width = 0;
  double screen_width = 0;
  double left_area_width = 0;
  double right_area_width = 0;
};
inline auto json_declaration(std::type_identity<NotchInfo>) {
  using namespace ql::json::decl;
  using N = NotchInfo;
  return record<N>("NotchInfo", field("has_notch", &N::has_notch), field("notch_height", &N::notch_height),
                   field("notch_width", &N::notch_width), field("screen_width", &N::screen_width),
                   field("left_area_width", &N::left_area_width), field("right_area_width", &N::right_area_width));
}
// The built-in display's notch: none on this platform.
NotchInfo builtin_notch_info();

// The collapsed notch window and the one `reposition_notch_window` gives.
inline constexpr double kNotchWidth = 404;
inline constexpr double kNotchCollapsedHeight = 114;
inline constexpr double kNotchRepositionHeight = 58;

// enabled: the notch layout where the display has a notch; without one
// (always here) the floating bar, as when disabling. Errors: those of
// restore_floating_bar, or "Main window not found", "Failed to resize
// window: {}", "Failed to position window: {}".
Result<void> set_notch_mode(platform::Shell& shell, bool enabled);
// Logs the request; the stored style is never "notch" here, so the window
// is not touched.
void set_notch_expanded(SettingsStores& settings, bool expanded);
// "main" at 404 x 58, centred at the top of the primary monitor. Errors:
// "Main window not found", "Failed to get monitor: {}", "No monitor
// found", "Failed to resize window: {}", "Failed to position window: {}".
Result<void> reposition_notch_window(platform::Shell& shell);
// "main" made focusable or not; when focusable it also takes the focus (a
// failure of that is dropped). Errors: "Main window not found", the
// shell's.
Result<void> set_notch_focusable(platform::Shell& shell, bool focusable);

void set_notch_pill(double top, double height, double width);
// Stores max(inset, -20) and max(extra height, 0) (NaN as -20 and 0).
void set_notch_paint_inset(double inset, double extra_height);
// True when the painted rectangle differs from the one stored before.
bool set_dictation_paint(double left, double top, double right, double bottom);

// The pointer and a window as read for a hit test: the window's scale
// factor, outer position and outer size, and the pointer, all physical
// pixels; the accessors give logical pixels relative to the window's
// top-left corner.
struct WindowPointer {
  double scale = 1;
  platform::PhysicalPosition window;
  platform::PhysicalSize size;
  platform::PhysicalPosition cursor;

  double x() const { return cursor.x / scale - window.x / scale; }
  double y() const { return cursor.y / scale - window.y / scale; }
  double width() const { return size.width / scale; }
  double height() const { return size.height / scale; }
  // Within the window, its edges included.
  bool over_window() const { return x() >= 0 && x() <= width() && y() >= 0 && y() <= height(); }
};
// None when any of the four cannot be read. A scale factor that is not a
// positive normal number counts as 1.
std::optional<WindowPointer> read_window_pointer(platform::Shell& shell, const std::string& label);
// The same from a reading already taken: a window of a pointer scene and
// the scene's pointer. None when either failed.
std::optional<WindowPointer> window_pointer_of(const Result<platform::PointerScene::Window>& window,
                                               const Result<platform::PhysicalPosition>& cursor);

struct HitTest {
  enum class Kind { Undecided, Outside, Inside };
  Kind kind = Kind::Undecided;
  // Inside: the pointer relative to the window's top-left, logical pixels.
  double x = 0, y = 0;
  bool operator==(const HitTest&) const = default;
};

// Is the pointer over the painted floating bar of `label`? The bar starts
// 12 logical pixels in from the window's left and top and has the painted
// size last reported (the window's size when none was). Undecided when the
// window or the pointer cannot be read. Also known as
// `hit_test_floating_bar`.
HitTest floating_bar_hit_test(platform::Shell& shell, const std::string& label);
// The same for a pointer already read (none: undecided).
HitTest floating_bar_hit_test(const std::optional<WindowPointer>& pointer);
// Outside when the pointer is off the window; undecided over it, as no
// notch is known here.
HitTest notch_hit_test(platform::Shell& shell, const std::string& label);

}  // namespace ql::window
