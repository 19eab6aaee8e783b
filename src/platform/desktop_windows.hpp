#pragma once
// The other programs' windows on the desktop: which one the user works in
// (the foreground or active window), the process that owns a window and the
// program file it runs, window titles, the visible windows, and bringing a
// window to the front. X11 answers through the EWMH hints the window
// manager keeps (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST_STACKING), X-Resource
// and _NET_WM_PID; tests use SimDesktopWindows.
//
// Every operation asks the display server afresh (nothing is cached), may
// take a round trip to it, and is safe for concurrent use by multiple
// threads. Keep them off the runtime's workers (run_blocking).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

// A top-level window of the desktop (an X11 window id); never 0.
using WindowHandle = std::uint64_t;

class DesktopWindows {
 public:
  virtual ~DesktopWindows() = default;

  // The window that has the user's attention (the window manager's active
  // window, or the one holding the keyboard focus where no window manager
  // says); none when there is none.
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // The id of the process that owns `window`; none when the window is gone
  // or its process cannot be told (a client on another machine).
  virtual std::optional<std::uint32_t> window_process_id(WindowHandle window) = 0;
  // The window's title as UTF-8 (malformed bytes become U+FFFD), untrimmed;
  // none when it has no title or is gone.
  virtual std::optional<std::string> window_title(WindowHandle window) = 0;
  // The top-level windows the user can see (shown and not minimised), the
  // top of the stack first.
  virtual std::vector<WindowHandle> visible_windows() = 0;
  // Brings `window` to the front with the keyboard focus. Success once it is
  // the foreground window; an error saying why otherwise (the window is
  // gone or hidden, the window manager refused).
  virtual Result<void> focus_window(WindowHandle window) = 0;
  // The full path of the program file process `process_id` runs; an error
  // when it cannot be read (no such process, another user's process).
  virtual Result<std::filesystem::path> process_image_path(std::uint32_t process_id) = 0;
};

// The program file of a process on this machine, from /proc/<pid>/exe (a
// file replaced since the process started loses its " (deleted)" mark).
Result<std::filesystem::path> read_process_image_path(std::uint32_t process_id);

}  // namespace ql::platform
