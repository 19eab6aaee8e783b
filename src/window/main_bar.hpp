#pragma once
// The main window ("main"): the recording bar, a small window whose page
// paints a rounded bar inside a transparent margin of 12 logical pixels on
// every side. Its style is kept under "window_style" in "settings.json";
// only the floating bar (at the right edge of the primary monitor's work
// area, centred vertically) is in force on this platform, so the style
// reads and writes as "floating" whatever is stored or asked.
//
// Also here: the commands that size the calling window, the window debug
// state, and the start-up placement. All run synchronously on the thread
// that delivers the command; every window operation waits for the shell.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/settings_store.hpp"
#include "json/codec.hpp"
#include "platform/shell.hpp"
#include "window/bar_slots.hpp"
#include "window/window_services.hpp"

namespace ql::window {

// The floating bar's default window size (logical pixels) and the margin
// between the window's edge and the painted bar on each side.
inline constexpr BarSize kFloatingBarDefaultSize{350, 60};
inline constexpr double kFloatingBarMargin = 12;
// The painted bar's gap to the right edge of the work area.
inline constexpr double kFloatingBarRightGap = 32;

// "floating" always; a settings store that cannot be opened is logged
// ("[WindowStyle] Failed to read settings store, defaulting to floating:
// {}").
std::string get_window_style(SettingsStores& settings);
// Stores "floating" under "window_style" whatever `style` asks, then
// restores the floating bar. Errors: "Failed to open settings store: {}",
// "Failed to save window style: {}", those of restore_floating_bar.
Result<void> set_window_style(const WindowServices& window, std::string_view style);

// Places `label` as the floating bar on its primary monitor: the painted
// bar (as last reported, else the window less the margins) 32 logical
// pixels from the work area's right edge, centred vertically, never left
// of or above the work area. Without a primary monitor: the top-right
// corner, 60 down and 24 in. Error: the shell's.
Result<void> position_floating_bar(platform::Shell& shell, const std::string& label);
// Gives "main" the floating size (the window size last asked for, else the
// painted size plus the margins, else 350 x 60) and placement, and has the
// next painted size place it again. Errors: "Main window not found",
// "Failed to resize window: {}", "Failed to position window: {}".
Result<void> restore_floating_bar(platform::Shell& shell);

// The front end's reports for the calling window. The window size is
// stored and applied without moving the window; a size that is not finite
// or not positive is refused and one larger than the window's monitor is
// held to it ("Failed to resize bar window: {}"). The painted size is
// stored (negative and NaN as 0), places the bar when a restore asked for
// that, and when it changed reshapes the window to it (Shell::reshape_to_page).
// With it may come where the bar is painted in the window (`left`, `top`:
// a page that keeps room beside the bar for its tooltips); each one not
// given, or not a finite number of at least 0, is the margin. A tooltip
// that opened or closed beside the bar (`tooltip_changed`) reshapes the
// window even though the bar itself is unchanged: the shape must take in
// what the page now paints in that room.
Result<void> set_floating_bar_window(platform::Shell& shell, const std::string& label, double width, double height);
void set_floating_bar_paint(platform::Shell& shell, const std::string& label, double width, double height,
                            std::optional<double> left = std::nullopt, std::optional<double> top = std::nullopt,
                            bool tooltip_changed = false);
// Where the floating bar is painted in its window, as last reported, else
// the margin from its top-left corner.
BarOrigin floating_bar_origin();

// The calling window at `width` x 60, unmoved ("Failed to resize window:
// {}").
Result<void> set_window_width(platform::Shell& shell, const std::string& label, std::uint32_t width);
// The calling window at 350 x `height`, moved up or left as far as needed
// to stay on its monitor. Errors: "Failed to get monitor: {}", "No monitor
// found", "Failed to get window position: {}", "Failed to resize window:
// {}", "Failed to reposition window: {}".
Result<void> set_window_height(platform::Shell& shell, const std::string& label, std::uint32_t height);

// Start-up: places "main" as the floating bar, and again at the first
// painted size the page reports, then starts the pointer pass-through
// loop (cursor_passthrough.hpp) with the style read here. Errors: "No
// window found", the placement's (the loop is then not started).
Result<void> setup_window_positioning(const WindowServices& window);

// A bar window's outer position and size in physical pixels, and its scale
// factor (1.0 when it cannot be read).
struct BarWindowDebug {
  bool visible = false;
  int x = 0;
  int y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
};
inline auto json_declaration(std::type_identity<BarWindowDebug>) {
  using namespace json::decl;
  using B = BarWindowDebug;
  return record<B>("BarWindowDebug", field("visible", &B::visible), field("x", &B::x), field("y", &B::y),
                   field("width", &B::width), field("height", &B::height), field("scaleFactor", &B::scale_factor));
}
// The two bars: none (null) for one that is not open.
struct WindowDebugState {
  std::optional<BarWindowDebug> main;
  std::optional<BarWindowDebug> dictation;
};
inline auto json_declaration(std::type_identity<WindowDebugState>) {
  using namespace json::decl;
  using W = WindowDebugState;
  return record<W>("WindowDebugState", field("main", &W::main), field("dictation", &W::dictation));
}
// Error: the shell's. get_window_debug_state gives it as a value tree.
Result<WindowDebugState> window_debug_state(platform::Shell& shell);
Result<nlohmann::ordered_json> get_window_debug_state(platform::Shell& shell);

// A logical size the front end asks for `label`, checked before it reaches
// the toolkit: not finite or not positive is refused ("invalid window size
// {w}x{h}"); larger than the window's monitor, held to it.
Result<platform::LogicalSize> checked_window_size(platform::Shell& shell, const std::string& label,
                                                  platform::LogicalSize size);

}  // namespace ql::window
