#pragma once
// The screen as a recorder sees it: the displays, the top-level windows with
// the facts that decide whether one may be recorded, and grabbers that copy
// the current picture of a display or a window as 8-bit BGRA.
//
// Linux builds it on X11 (make_x11_screen_capture): displays from XRandR,
// windows from the window manager's client list (or the root's children
// when no window manager runs) with `_NET_WM_PID` and the owning process's
// executable name, frames through MIT-SHM. Tests use SimScreenCapture, whose
// displays, windows and pictures are scripted.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

struct ScreenDisplay {
  // The system's device name of the display, when it has one (a number may
  // be read from it); nullopt when unreadable.
  std::optional<std::string> device_name;
  // The monitor's own name; nullopt when it cannot be read.
  std::optional<std::string> friendly_name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // Pixels of the current mode; nullopt when unreadable.
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

struct ScreenRect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
};

// What is known of one top-level window; a field is nullopt when the system
// would not say.
struct ScreenWindow {
  std::uint64_t handle = 0;
  bool visible = false;
  std::optional<std::uint32_t> process_id;
  bool client_area_readable = false;
  bool is_child = false;        // part of another window, not a window of its own
  bool is_tool_window = false;  // a palette, menu, dock or other helper window
  std::optional<std::string> title;         // UTF-8
  std::optional<std::string> process_name;  // executable's base name
  std::optional<ScreenRect> rect;           // outer rectangle
};

// One grabbed picture: 8-bit BGRA rows of `stride` bytes; valid until the
// next grab.
struct ScreenFrame {
  std::span<const std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// Copies a display's or a window's current picture. Used by one thread.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // The current picture at the item's current size; nullopt when the item
  // is gone (the window was closed, the display unplugged).
  virtual Result<std::optional<ScreenFrame>> grab() = 0;
};

// Safe for concurrent use by multiple threads.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether screen recording can work on this system.
  virtual bool supported() = 0;
  // Every display in the system's order. Error: they cannot be listed.
  virtual Result<std::vector<ScreenDisplay>> displays() = 0;
  // The handles of the top-level windows, in the system's order. Error: the
  // windows cannot be listed.
  virtual Result<std::vector<std::uint64_t>> windows() = 0;
  // What is known of one window; nullopt when there is no such window.
  virtual std::optional<ScreenWindow> window(std::uint64_t handle) = 0;
  // A grabber of the display at `index` in displays() order, or of a window.
  virtual Result<std::unique_ptr<ScreenGrabber>> grab_display(std::size_t index) = 0;
  virtual Result<std::unique_ptr<ScreenGrabber>> grab_window(std::uint64_t handle) = 0;
};

// The X11 backend on display `display_name` (empty: $DISPLAY). Frames
// carry the mouse pointer where the server has the XFixes extension.
// Errors: the X server cannot be reached; with no display named, a Wayland
// session (display_session.hpp), whose X server is a compatibility server
// that cannot see the screen.
Result<std::shared_ptr<ScreenCapture>> make_x11_screen_capture(const std::string& display_name = {});

}  // namespace ql::platform
