#include "x_desktop.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

// Xlib's macros come last: they clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ql::test {
namespace {

using namespace std::chrono_literals;

// A window can vanish between listing it and asking about it (GTK maps
// and unmaps its own helper windows); Xlib's default handler would end
// the test on the error. The call that failed answers "no" instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

ScreenImage ScreenImage::rows(unsigned top, unsigned bottom) const {
  ScreenImage part;
  bottom = std::min(bottom, height);
  if (top >= bottom) return part;
  part.width = width;
  part.height = bottom - top;
  part.pixels.assign(pixels.begin() + static_cast<std::ptrdiff_t>(top) * width,
                     pixels.begin() + static_cast<std::ptrdiff_t>(bottom) * width);
  return part;
}

Result<void> save_png(const ScreenImage& image, const std::filesystem::path& file) {
  if (image.empty()) return fail("no picture to save");
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::vector<guchar> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const Rgb& p : image.pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(bytes.data(), GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(image.width),
                                               static_cast<int>(image.height), static_cast<int>(image.width) * 3,
                                               nullptr, nullptr);
  if (!pixbuf) return fail("gdk-pixbuf cannot hold the picture");
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot write " + file.string() + ": " + why);
  }
  return {};
}

struct XDesktop::Connections {
  Display* display = nullptr;
  XErrorHandler previous = nullptr;
  // XTest goes through XCB, the library the program itself types with.
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = 0;
};

XDesktop::XDesktop(const std::string& display) : c_(std::make_unique<Connections>()) {
  c_->display = XOpenDisplay(display.c_str());
  c_->previous = XSetErrorHandler(ignore_x_error);
  c_->xcb = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_->xcb) == 0) {
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_->xcb)).data) c_->root = screen->root;
  }
}

XDesktop::~XDesktop() {
  if (c_->display) XCloseDisplay(c_->display);
  XSetErrorHandler(c_->previous);
  if (c_->xcb) xcb_disconnect(c_->xcb);
}

bool XDesktop::connected() const {
  return c_->display != nullptr && c_->xcb != nullptr && xcb_connection_has_error(c_->xcb) == 0 && c_->root != 0;
}

std::vector<ScreenWindow> XDesktop::program_windows() {
  std::vector<ScreenWindow> found;
  Display* display = c_->display;
  if (!display) return found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
  const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    ScreenWindow info;
    info.id = children[i];
    info.res_name = hint.res_name ? hint.res_name : "";
    info.res_class = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (info.res_name.find("quillory") == std::string::npos && info.res_class.find("quillory") == std::string::npos)
      continue;
    Window child;
    XTranslateCoordinates(display, children[i], DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
    info.width = static_cast<unsigned>(a.width);
    info.height = static_cast<unsigned>(a.height);
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], net_wm_icon, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success)
      info.has_icon = items >= 2;
    if (data) XFree(data);
    found.push_back(info);
  }
  if (children) XFree(children);
  return found;
}

std::optional<ScreenWindow> XDesktop::wait_for_window(const std::function<bool(const ScreenWindow&)>& wanted,
                                                      std::chrono::milliseconds timeout) {
  for (auto give_up = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < give_up;) {
    for (const auto& w : program_windows())
      if (wanted(w)) return w;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

std::optional<ScreenWindow> XDesktop::wait_for_window(unsigned width, unsigned height,
                                                      std::chrono::milliseconds timeout) {
  return wait_for_window([&](const ScreenWindow& w) { return w.width == width && w.height == height; }, timeout);
}

ScreenImage XDesktop::grab(const ScreenWindow& w) {
  ScreenImage shot;
  Display* display = c_->display;
  if (!display) return shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), w.x, w.y, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = w.width;
  shot.height = w.height;
  shot.pixels.reserve(static_cast<std::size_t>(w.width) * w.height);
  for (unsigned y = 0; y < w.height; ++y)
    for (unsigned x = 0; x < w.width; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      shot.pixels.push_back(Rgb{static_cast<std::uint8_t>((p >> 16) & 0xff), static_cast<std::uint8_t>((p >> 8) & 0xff),
                                static_cast<std::uint8_t>(p & 0xff)});
    }
  XDestroyImage(image);
  return shot;
}

void XDesktop::raise(const ScreenWindow& w) {
  if (!c_->display) return;
  XRaiseWindow(c_->display, w.id);
  XSync(c_->display, False);
}

void XDesktop::move_pointer(int x, int y) {
  if (!connected()) return;
  xcb_test_fake_input(c_->xcb, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  // A round trip: the server has moved the pointer before this returns.
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
}

void XDesktop::click(int x, int y) {
  if (!connected()) return;
  move_pointer(x, y);
  // The window under the pointer sees it arrive before the button goes
  // down, as with a hand on a mouse.
  std::this_thread::sleep_for(150ms);
  for (const auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
    xcb_test_fake_input(c_->xcb, type, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
    std::this_thread::sleep_for(50ms);
  }
}

void XDesktop::drag(std::pair<int, int> from, std::pair<int, int> to, int steps) {
  if (!connected()) return;
  const auto button = [&](std::uint8_t type) {
    xcb_test_fake_input(c_->xcb, type, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
  };
  move_pointer(from.first, from.second);
  std::this_thread::sleep_for(150ms);
  button(XCB_BUTTON_PRESS);
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(40ms);
    move_pointer(from.first + (to.first - from.first) * i / steps, from.second + (to.second - from.second) * i / steps);
  }
  // The target sees the pointer rest on it before the button comes up.
  std::this_thread::sleep_for(300ms);
  button(XCB_BUTTON_RELEASE);
}

void XDesktop::key(const char* keysym, bool down) {
  if (!connected()) return;
  const KeyCode code = XKeysymToKeycode(c_->display, XStringToKeysym(keysym));
  if (code == 0) return;
  xcb_test_fake_input(c_->xcb, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                      0);
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
}

}  // namespace ql::test
