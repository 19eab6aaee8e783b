#pragma once
// What a test sees and does on the private desktop's X display, as a user
// would: the program's mapped top-level windows, a picture of a window's
// area of the screen (saved as PNG for a person to look at), and the
// mouse and keyboard, moved, clicked and pressed through XTest.
//
// Without a window manager nothing keeps an always-on-top window above the
// others, so a test raises the window it is about to look at or click, as
// a desktop's window manager would. With one, a program window is found
// inside the frame the manager put around it.
//
// Xlib's and XCB's headers stay in x_desktop.cpp: their macros clash with
// names in the headers the tests include.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ql::test {

// A mapped top-level window of the program, in root coordinates.
struct ScreenWindow {
  unsigned long id = 0;
  // The window manager's frame around it (a child of the root); 0 when
  // the window is itself a child of the root.
  unsigned long frame = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  std::string res_name, res_class;
  bool has_icon = false;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
static_assert(sizeof(Rgb) == 3, "a picture's pixels are packed RGB bytes");

// A picture's pixels, row by row. Two pictures compare as one block of
// bytes: the windowed checks compare whole screenshots several times a
// second while they wait for a page to settle, and pixel by pixel, in the
// unoptimised sanitizer build, that was most of their CPU time.
struct Pixels : std::vector<Rgb> {
  using std::vector<Rgb>::vector;
  friend bool operator==(const Pixels& a, const Pixels& b);
};

// A picture of part of the screen, row by row.
struct ScreenImage {
  unsigned width = 0, height = 0;
  Pixels pixels;

  const Rgb& at(unsigned x, unsigned y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
  // The rows [top, bottom) as a picture of their own (clipped).
  ScreenImage rows(unsigned top, unsigned bottom) const;
};

// Names the display's first output primary (XRandR).
Result<void> name_primary_output(const std::string& display);
// Waits until a window manager announces itself on the display's root
// (_NET_SUPPORTING_WM_CHECK).
bool wait_for_window_manager(const std::string& display, std::chrono::milliseconds timeout);

// What a windowed check measures in a picture: how many pixels it has,
// how many are of its most common colour (`commonest`), and how many `is`
// accepts (none when `is` is null).
struct ColourCensus {
  std::size_t pixels = 0, most_common = 0, accepted = 0;
  Rgb commonest{};
};
ColourCensus colour_census(const ScreenImage& image, bool (*is)(const Rgb&) = nullptr);
// How many pixels of a picture are not its most common colour: what a page
// has drawn on its background.
std::size_t drawn_pixels(const ScreenImage& image);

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
  // Asks `w` to close as a window manager's close button does: the
  // WM_DELETE_WINDOW message of the ICCCM.
  void request_close(const ScreenWindow& w);

  // A panel along the bottom edge, `height` pixels tall, that reserves its
  // strip (_NET_WM_STRUT_PARTIAL): the window manager's work area leaves it
  // out. It lasts as long as this connection; a second call maps the same
  // panel again.
  void add_bottom_panel(int height);
  // The window manager's work area (_NET_WORKAREA): x, y, width, height;
  // nullopt without one.
  std::optional<std::array<long, 4>> work_area();
  // Asks the window manager to minimise `w`, as its title bar's button does
  // (XIconifyWindow).
  void iconify(const ScreenWindow& w);
  // The window the window manager says has the focus (_NET_ACTIVE_WINDOW,
  // the client window, not its frame); nullopt without a manager or focus.
  std::optional<unsigned long> active_window();
  // The window `w` is transient for (its WM_TRANSIENT_FOR), or nullopt
  // when it names none.
  std::optional<unsigned long> transient_for(const ScreenWindow& w);
  // Whether `w` says it is modal to the window it is transient for
  // (_NET_WM_STATE_MODAL in its _NET_WM_STATE).
  bool modal(const ScreenWindow& w);
  // Whether the window manager draws a title bar on `w` (its frame is
  // taller than the window).
  bool framed(const ScreenWindow& w);
  // How many pixels of `w` its X bounding shape keeps (all of them for an
  // unshaped window); nullopt without the window.
  std::optional<unsigned long> shaped_area(const ScreenWindow& w);

  // Whether pointer events over `w` reach it: its input shape (XShape) is
  // not empty. A window whose program made it click-through has none.
  bool takes_pointer(const ScreenWindow& w);
  // Whether a press at (x, y), in `w`'s own coordinates, would reach it:
  // its input shape holds that point.
  bool takes_pointer_at(const ScreenWindow& w, int x, int y);

  // The left button held down at (x, y), the pointer moved to (to_x, to_y)
  // in steps, then released, as a hand drags.
  void drag(int x, int y, int to_x, int to_y);

  // The pointer to (x, y) in root coordinates, then a left click there,
  // `rest` after the pointer arrived (a hand's pause; zero: at once, as a
  // quick hand's click that comes before the program has seen the pointer
  // arrive).
  void move_pointer(int x, int y);
  void click(int x, int y, std::chrono::milliseconds rest = std::chrono::milliseconds(150));
  // The pointer to (x, y), then the wheel turned `notches` steps down (up
  // when negative), as a hand scrolls what is under the pointer.
  void scroll(int x, int y, int notches);
  // A left click at (x, y) over `w`, a window that lets the pointer through
  // except over what it draws: the pointer moves there and the button goes
  // down once `w` takes the pointer, as a hand waits for what it points at
  // to answer. False, and no click, when `w` never took it.
  bool click_on(const ScreenWindow& w, int x, int y, std::chrono::milliseconds patience = std::chrono::seconds(60));
  // The left button pressed at `from`, the pointer moved to `to` in
  // `steps` even steps, the button released there: a hand's drag.
  void drag(std::pair<int, int> from, std::pair<int, int> to, int steps = 12);
  // The key of `keysym` (an X keysym name, such as "Alt_L") pressed or
  // released through XTest, as a hand on the keyboard would.
  void key(const char* keysym, bool down);
  // Printable ASCII typed key by key, with Shift held for the characters
  // the keyboard's map puts on a key's shifted level ('_', 'A', '~').
  void type(std::string_view text);

 private:
  struct Connections;
  std::unique_ptr<Connections> c_;
};

}  // namespace ql::test
