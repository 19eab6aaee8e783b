#pragma once
// The pointer pass-through loop. The main bar, the dictation bar and the
// camera bubble are transparent windows larger than what they paint; so
// that clicks on the transparent margins reach the applications below,
// one loop watches the pointer every 40 ms and switches the dictation bar
// and the camera bubble between ignoring pointer events and taking them,
// by whether the pointer is over their painted shapes. The floating bar
// instead takes the pointer over its painted bar only, wherever the
// pointer is: the window system then sends a press on the bar to the bar
// even when it comes before the loop has seen the pointer arrive, which
// a toggle on the loop's tick would let through to the window below.
// It also tells the pages where the pointer is
// over their shapes ("dictation-cursor", "camera-cursor",
// "floating-bar-cursor"), for their hover effects. Window changes and
// events are sent only when something changed.
//
// While the main bar moves (its position differs from the last tick) the
// tick changes nothing and sends nothing: a bar being dragged must not
// start ignoring the pointer that drags it.
//
// The loop is one task; only it touches its state. It shares the painted
// areas of bar_slots() with the commands that write them, under their own
// locks.

#include <chrono>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "platform/shell.hpp"
#include "window/window_services.hpp"

namespace ql::window {

inline constexpr std::chrono::milliseconds kCursorPollPeriod{40};
// The camera bubble: a circle of 84 logical pixels around the window's
// centre (84 squared).
inline constexpr double kCameraBubbleRadiusSquared = 7056;

// The last report of a "...-cursor" event: none yet, inside at a rounded
// position, or outside.
struct CursorReport {
  enum class Kind { Undecided, Inside, Outside };
  Kind kind = Kind::Undecided;
  int x = 0, y = 0;
  bool operator==(const CursorReport&) const = default;
};

// What the loop remembers between ticks; every window starts undecided.
struct CursorLoopState {
  // The pointer area last set on "main" (Shell::set_pointer_area; nullopt
  // is the whole window), once one was set.
  bool main_area_set = false;
  std::optional<platform::LogicalRect> main_area;
  std::optional<platform::PhysicalPosition> main_position;
  std::optional<bool> dictation_on_paint;
  CursorReport dictation_cursor;
  std::optional<bool> camera_inside;
  std::optional<platform::PhysicalPosition> camera_position;
  CursorReport floating_cursor;
};

// One pass over the three windows. `style` is the main bar's style, read
// once when the loop starts: only "floating" exists on this platform
// (see get_window_style), and any other style keeps the bar taking the
// pointer. While the safe-mode recovery card is shown "main" takes the
// pointer everywhere (the card has no transparent margin) and no
// "floating-bar-cursor" is sent. Every failed query counts as the pointer
// being outside (the main bar's shape test as undetermined, which sends
// no report); a floating bar whose page has not reported its painted size
// takes the pointer everywhere; every failed window change or emission is dropped
// and tried again when the state next changes.
void cursor_passthrough_tick(const WindowServices& window, CursorLoopState& state, const std::string& style);

// Sleeps 40 ms, then ticks every 40 ms for the rest of the process (until
// the runtime stops or the task is cancelled). Also known as
// `cursor_hit_test_loop`.
Task<void> cursor_passthrough_loop(WindowServices window, std::string style);
// Starts cursor_passthrough_loop without waiting for it.
void spawn_cursor_passthrough_loop(const WindowServices& window, std::string style);

}  // namespace ql::window
