#pragma once
// The pointer pass-through loop. The main bar, the dictation bar and the
// camera bubble are transparent windows larger than what they paint; so
// that clicks on the transparent margins reach the applications below,
// one loop watches the pointer every 40 ms and switches each window
// between ignoring pointer events and taking them, by whether the pointer
// is over its painted shape. It also tells the pages where the pointer is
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
  // The ignore-pointer-events value last set on "main" (none: not yet).
  std::optional<bool> main_ignores;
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
// pointer. While the safe-mode recovery card is shown "main" always takes
// the pointer (the card has no transparent margin) and no
// "floating-bar-cursor" is sent. Every failed query counts as the pointer
// being outside (the main bar's shape test as undetermined, which keeps
// the bar clickable); every failed window change or emission is dropped
// and tried again when the state next changes.
void cursor_passthrough_tick(const WindowServices& window, CursorLoopState& state, const std::string& style);

// Sleeps 40 ms, then ticks every 40 ms for the rest of the process (until
// the runtime stops or the task is cancelled). Also known as
// `cursor_hit_test_loop`.
Task<void> cursor_passthrough_loop(WindowServices window, std::string style);
// Starts cursor_passthrough_loop without waiting for it.
void spawn_cursor_passthrough_loop(const WindowServices& window, std::string style);

}  // namespace ql::window
