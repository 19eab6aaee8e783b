#pragma once
// What a test sees and does on the private desktop's X display, as a user
// would: the program's mapped top-level windows, a picture of a window's
// area of the screen (saved as PNG for a person to look at), and the
// mouse and keyboard, moved, clicked and pressed through XTest.
//
// The display has no window manager: nothing keeps an always-on-top window
// above the others, so a test raises the window it is about to look at or
// click, as a desktop's window manager would.
//
// Xlib's and XCB's headers stay in x_desktop.cpp: their macros clash with
// names in the headers the tests include.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ql::test {

// A mapped top-level window of the program, in root coordinates.
struct ScreenWindow {
  unsigned long id = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  std::string res_name, res_class;
  bool has_icon = false;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A picture of part of the screen, row by row.
struct ScreenImage {
  unsigned width = 0, height = 0;
  std::vector<Rgb> pixels;

  const Rgb& at(unsigned x, unsigned y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
  // The rows [top, bottom) as a picture of their own (clipped).
  ScreenImage rows(unsigned top, unsigned bottom) const;
};

// Writes `image` as a PNG file (the folder is made when missing).
Result<void> save_png(const ScreenImage& image, const std::filesystem::path& file);

class XDesktop {
 public:
  // Connects to `display` (":N"); connected() says whether it worked.
  explicit XDesktop(const std::string& display);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool connected() const;

  // The program's mapped top-level windows (class or name "quillory"),
  // topmost last.
  std::vector<ScreenWindow> program_windows();
  // The first such window that `wanted` accepts, waiting up to `timeout`.
  std::optional<ScreenWindow> wait_for_window(const std::function<bool(const ScreenWindow&)>& wanted,
                                              std::chrono::milliseconds timeout);
  // The first such window of exactly this size.
  std::optional<ScreenWindow> wait_for_window(unsigned width, unsigned height, std::chrono::milliseconds timeout);

  // The screen's pixels where `w` is (whatever is on top there).
  ScreenImage grab(const ScreenWindow& w);
  // Puts `w` above every other window.
  void raise(const ScreenWindow& w);

  // The pointer to (x, y) in root coordinates, then a left click there.
  void move_pointer(int x, int y);
  void click(int x, int y);
  // The left button pressed at `from`, the pointer moved to `to` in
  // `steps` even steps, the button released there: a hand's drag.
  void drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 12);
  // The key of `keysym` (an X keysym name, such as "Alt_L") pressed or
  // released through XTest, as a hand on the keyboard would.
  void key(const char* keysym, bool down);

 private:
  struct Connections;
  std::unique_ptr<Connections> c_;
};

}  // namespace ql::test
