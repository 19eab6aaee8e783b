/*
 * Drives and observes a program on an X display from a test: it finds the program's windows, takes
 * screenshots of them, reads window manager properties and sends pointer and keyboard input. Two
 * connections to the same server sit side by side: Xlib answers queries and changes windows, while
 * XCB carries the XTest input events. Queries work on ScreenWindow snapshots from
 * program_windows(), so a position or size is only as fresh as the last listing. Input methods
 * need connected() to hold and do nothing otherwise, whereas the Xlib-only ones check just the
 * display. A request is followed by a sync or a round trip, so the server has processed it on
 * return, though the program or window manager may still have to react.
 */
#include "x_desktop.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

// Xlib's macros come last: they clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

namespace ql::test {
namespace {

using namespace std::chrono_literals;

// A window can vanish between listing it and asking about it (GTK maps
// and unmaps its own helper windows); Xlib's default handler would end
// the test on the error. The call that failed answers "no" instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The image's pixels into `out` (width x height of them), row by row. A
// screenshot is a million byte stores: they go unchecked by the address
// sanitizer, which would make each a call, into a buffer sized for them.
// Xvfb's 24-bit screens come as 32-bit little-endian words, read straight
// from the rows; any other layout goes through Xlib pixel by pixel.
__attribute__((no_sanitize("address"))) void copy_pixels(XImage* image, Rgb* out) {
  // The layout is the same for the whole image, so it is decided once. With these masks the colour
  // 0x123456 lies in memory as the bytes 56 34 12 00, which is why red is read from offset 2 and
  // blue from offset 0.
  const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
                     image->green_mask == 0xff00 && image->blue_mask == 0xff;
  for (int y = 0; y < image->height; ++y) {
    // Rows are stepped by bytes_per_line, not by width, because a row may end in padding. The cast
    // makes the product pointer-sized before it can overflow an int.
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < image->width; ++x, ++out) {
      if (words) {
        *out = Rgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
        continue;
      }
      const unsigned long p = XGetPixel(image, x, y);
      *out = Rgb{static_cast<std::uint8_t>((p >> 16) & 0xff), static_cast<std::uint8_t>((p >> 8) & 0xff),
                 static_cast<std::uint8_t>(p & 0xff)};
    }
  }
}

}  // namespace

// Comparing raw bytes relies on Rgb having no padding, as save_png does too. The empty case is
// settled first because data() of an empty vector may be null, which memcmp must not be given.
bool operator==(const Pixels& a, const Pixels& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgb)) == 0);
}

// Counts how often each colour occurs and, in the same pass, how many pixels `is` accepts. `is`
// may be null; then no pixel is counted as accepted.
ColourCensus colour_census(const ScreenImage& image, bool (*is)(const Rgb&)) {
  ColourCensus census;
  std::unordered_map<std::uint32_t, std::size_t> colours;
  for (const Rgb& p : image.pixels) {
    // The three channels are packed into one key, red highest: Rgb{0x12, 0x34, 0x56} becomes
    // 0x123456. The loop below unpacks it with the same shifts, so the two must change together.
    ++colours[(std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b];
    if (is && is(p)) ++census.accepted;
  }
  for (const auto& [colour, n] : colours) {
    // On a tie the colour met first stays, and the order of an unordered_map is unspecified: the
    // count is dependable then, but which of the tied colours is reported is not.
    if (n <= census.most_common) continue;
    census.most_common = n;
    census.commonest = Rgb{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour)};
  }
  census.pixels = image.pixels.size();
  return census;
}

// Takes the most common colour as the background and counts the rest: in a picture of 100 pixels
// with 70 of them white, 30 are drawn. A picture of a single colour gives 0.
std::size_t drawn_pixels(const ScreenImage& image) {
  const ColourCensus census = colour_census(image);
  return census.pixels - census.most_common;
}

// Copies the rows from `top` up to but not including `bottom`. With a height of 10, rows(8, 20)
// clamps bottom to 10 and yields the last two rows; a range that is empty after clamping yields an
// empty image.
ScreenImage ScreenImage::rows(unsigned top, unsigned bottom) const {
  ScreenImage part;
  bottom = std::min(bottom, height);
  if (top >= bottom) return part;
  part.width = width;
  part.height = bottom - top;
  // Pixels are stored row after row without gaps, so row `top` starts at top * width. The casts
  // keep the product from wrapping in 32-bit unsigned arithmetic.
  part.pixels.assign(pixels.begin() + static_cast<std::ptrdiff_t>(top) * width,
                     pixels.begin() + static_cast<std::ptrdiff_t>(bottom) * width);
  return part;
}

Result<void> save_png(const ScreenImage& image, const std::filesystem::path& file) {
  if (image.empty()) return fail("no picture to save");
  std::error_code ec;
  // The error code keeps this call from throwing and is not looked at: if the directory could not
  // be made, writing the file below fails and reports that.
  std::filesystem::create_directories(file.parent_path(), ec);
  // The pixels are packed RGB bytes already, as gdk-pixbuf reads them.
  const auto* bytes = reinterpret_cast<const guchar*>(image.pixels.data());
  // The pixbuf borrows the pixels and gets no destroy function, so `image` has to outlive it and
  // keeps ownership. The row stride is exactly width * 3 because the rows have no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(bytes, GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(image.width),
                                               static_cast<int>(image.height), static_cast<int>(image.width) * 3,
                                               nullptr, nullptr);
  if (!pixbuf) return fail("gdk-pixbuf cannot hold the picture");
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  // Released before the result is examined, so the success and the failure path both give it back.
  g_object_unref(pixbuf);
  if (!saved) {
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot write " + file.string() + ": " + why);
  }
  return {};
}

// The two connections have separate request queues: syncing one says nothing about requests still
// waiting on the other. That is why Xlib calls end in XSync and XCB input in a round trip of its
// own.
struct XDesktop::Connections {
  Display* display = nullptr;
  // The handler that was installed before this object, put back by the destructor.
  XErrorHandler previous = nullptr;
  // XTest goes through XCB, the library the program itself types with.
  xcb_connection_t* xcb = nullptr;
  // Stays 0 when the XCB connection failed or has no screen, which connected() reads as not
  // connected.
  xcb_window_t root = 0;
  // Created by the first add_bottom_panel() and reused by later calls; 0 until then. The server
  // destroys it when `display` is closed.
  Window panel = 0;
};

// A failed connection does not throw; callers find out through connected().
XDesktop::XDesktop(const std::string& display) : c_(std::make_unique<Connections>()) {
  c_->display = XOpenDisplay(display.c_str());
  // The handler is global to the process, not tied to this display. Objects whose lifetimes
  // overlap must therefore be destroyed in reverse order of creation, or a handler is restored too
  // early.
  c_->previous = XSetErrorHandler(ignore_x_error);
  c_->xcb = xcb_connect(display.c_str(), nullptr);
  // xcb_connect returns a non-null connection object even on failure, so the error state has to be
  // asked for before the setup data is read.
  if (xcb_connection_has_error(c_->xcb) == 0) {
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_->xcb)).data) c_->root = screen->root;
  }
}

XDesktop::~XDesktop() {
  // Closing the display flushes and syncs it, which can still bring in errors from earlier
  // requests. It comes before the old handler is restored so that those are ignored as well.
  if (c_->display) XCloseDisplay(c_->display);
  XSetErrorHandler(c_->previous);
  if (c_->xcb) xcb_disconnect(c_->xcb);
}

bool XDesktop::connected() const {
  return c_->display != nullptr && c_->xcb != nullptr && xcb_connection_has_error(c_->xcb) == 0 && c_->root != 0;
}

namespace {

// The program's window `w` as a test sees it, or nullopt when `w` is not
// one of the program's viewable windows.
std::optional<ScreenWindow> describe_program_window(Display* display, Window w) {
  // IsViewable means the window and its ancestors are all mapped, so a window inside an unmapped
  // frame is left out too.
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) return std::nullopt;
  XClassHint hint{};
  if (!XGetClassHint(display, w, &hint)) return std::nullopt;
  ScreenWindow info;
  info.id = w;
  // Either string may be null, and both belong to Xlib: they are copied here and freed right
  // after, ahead of the early return below.
  info.res_name = hint.res_name ? hint.res_name : "";
  info.res_class = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  // A case-sensitive substring match, and one of the two names is enough: "quillory-dialog"
  // matches, "Quillory" alone does not.
  if (info.res_name.find("quillory") == std::string::npos && info.res_class.find("quillory") == std::string::npos)
    return std::nullopt;
  Window child;
  // The attributes give a position relative to the parent, which may be a frame. Translating the
  // window's own origin gives root coordinates: an inner window at (4, 24) in a frame at (100, 50)
  // ends up at (104, 74).
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
  info.width = static_cast<unsigned>(a.width);
  info.height = static_cast<unsigned>(a.height);
  const Atom net_wm_icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The icon property begins with a width and a height, so two items or more mean an icon is
  // there; its pixels need not be fetched. For a missing property the call still returns Success,
  // with no items.
  if (XGetWindowProperty(display, w, net_wm_icon, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
      Success)
    info.has_icon = items >= 2;
  if (data) XFree(data);
  return info;
}

// Direct children only, from the bottom of the stacking order to the top. A failed query, as for a
// window that has just vanished, gives an empty list.
std::vector<Window> child_windows(Display* display, Window parent) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

}  // namespace

// Looks at the root's children and, for those that are not the program's own, one level further
// down. Nothing is cached: each call asks the server again.
std::vector<ScreenWindow> XDesktop::program_windows() {
  std::vector<ScreenWindow> found;
  Display* display = c_->display;
  if (!display) return found;
  for (Window top : child_windows(display, DefaultRootWindow(display))) {
    if (auto w = describe_program_window(display, top)) {
      found.push_back(*w);
      continue;
    }
    // A window manager's frame holds the program's window one level down.
    XWindowAttributes a;
    // A window that is not viewable cannot have a viewable child, so its children are not queried.
    if (!XGetWindowAttributes(display, top, &a) || a.map_state != IsViewable) continue;
    for (Window inner : child_windows(display, top)) {
      if (auto w = describe_program_window(display, inner)) {
        // Recorded because raise() has to restack the frame and framed() measures it against the
        // window.
        w->frame = top;
        found.push_back(*w);
        // One program window is taken per frame, the first that matches.
        break;
      }
    }
  }
  return found;
}

// Marks the first RandR output as the primary one, over a connection of its own that is closed
// again on both outcomes.
Result<void> name_primary_output(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return fail("cannot open " + display_name);
  std::string failure;
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  if (!resources || resources->noutput == 0) {
    failure = "the display has no RandR output";
  } else {
    XRRSetOutputPrimary(display, DefaultRootWindow(display), resources->outputs[0]);
    // Waits until the server has handled the request before the connection goes away.
    XSync(display, False);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  if (!failure.empty()) return fail(failure);
  return {};
}

// Polls the root window for the property by which an EWMH window manager announces itself. False
// means that the display could not be opened or that the time ran out.
bool wait_for_window_manager(const std::string& display_name, std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  bool found = false;
  // The deadline is tested before each look, so a timeout of zero returns false without asking the
  // server.
  for (auto give_up = std::chrono::steady_clock::now() + timeout; !found && std::chrono::steady_clock::now() < give_up;) {
    Atom type;
    int format;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success)
      found = items == 1;
    if (data) XFree(data);
    if (!found) std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(display);
  return found;
}

// Puts a dock-type window along the bottom edge and reserves its height, so that a window manager
// honouring struts keeps other windows off it. work_area() can then show the effect.
void XDesktop::add_bottom_panel(int height) {
  Display* display = c_->display;
  if (!display) return;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), screen_height = DisplayHeight(display, screen);
  // A second call announces the same panel again: a window manager still
  // starting up on a loaded machine can miss the first map.
  if (c_->panel) {
    // Mapping a window that is already mapped does nothing, so it is unmapped first; the map at
    // the end is then a fresh request for the window manager to see.
    XUnmapWindow(display, c_->panel);
    XSync(display, False);
  } else {
    c_->panel = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, screen_height - height,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0x202020);
  }
  const Window panel = c_->panel;
  const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  // Format 32 data is handed to Xlib as an array of C longs, whatever their size on the platform.
  // Atom and the long array below meet that; an array of 32-bit integers would not on a 64-bit
  // system.
  XChangeProperty(display, panel, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each strip.
  long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  // On a screen 1280 wide, a height of 40 reserves 40 pixels at the bottom, along the strip from x
  // = 0 to x = 1279. The end is inclusive, hence width - 1.
  XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  // The older form of the same reservation, for window managers that read only this one: just the
  // first four values, without the strips.
  XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  // Where it asked to be: a window manager places windows of its own choice
  // otherwise.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = 0;
  hints.y = screen_height - height;
  XSetWMNormalHints(display, panel, &hints);
  // Mapped only after the type, struts and hints are set, because a window manager reads them when
  // it takes on the window.
  XMapWindow(display, panel);
  XSync(display, False);
}

// The first four values of the property: x, y, width and height for the first desktop. Returns
// nullopt while no window manager has published it.
std::optional<std::array<long, 4>> XDesktop::work_area() {
  Display* display = c_->display;
  if (!display) return std::nullopt;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::array<long, 4>> area;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
      items >= 4) {
    const long* v = reinterpret_cast<const long*>(data);
    area = std::array<long, 4>{v[0], v[1], v[2], v[3]};
  }
  if (data) XFree(data);
  return area;
}

// Iconifying is a request to the window manager. After the sync the server has passed it on, but
// the window may still be visible for a while.
void XDesktop::iconify(const ScreenWindow& w) {
  if (!c_->display) return;
  XIconifyWindow(c_->display, w.id, DefaultScreen(c_->display));
  XSync(c_->display, False);
}

std::optional<unsigned long> XDesktop::active_window() {
  Display* display = c_->display;
  if (!display) return std::nullopt;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> active;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
      items == 1) {
    const unsigned long id = *reinterpret_cast<const unsigned long*>(data);
    // Window id 0 is how a window manager says that nothing is active; callers get nullopt for it,
    // the same as for a missing property.
    if (id != 0) active = id;
  }
  if (data) XFree(data);
  return active;
}

std::optional<unsigned long> XDesktop::transient_for(const ScreenWindow& w) {
  if (!c_->display) return std::nullopt;
  Window parent = None;
  if (!XGetTransientForHint(c_->display, w.id, &parent) || parent == None) return std::nullopt;
  return static_cast<unsigned long>(parent);
}

// Looks for the modal atom among the window's state atoms, of which up to 64 are read.
bool XDesktop::modal(const ScreenWindow& w) {
  Display* display = c_->display;
  if (!display) return false;
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  const Atom wanted = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  // The cast below is valid only for 32-bit items, which Xlib delivers as longs. A window without
  // the property reports format 0 and so counts as not modal.
  if (XGetWindowProperty(display, w.id, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    found = std::find(atoms, atoms + items, wanted) != atoms + items;
  }
  if (data) XFree(data);
  return found;
}

// A window manager can reparent a window without decorating it, so having a frame is not enough:
// it must be taller than the window. A frame of 430 around a window of 400 counts, one of 400 does
// not.
bool XDesktop::framed(const ScreenWindow& w) {
  if (!c_->display || !w.frame) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(c_->display, w.frame, &a)) return false;
  return static_cast<unsigned>(a.height) > w.height;
}

std::optional<unsigned long> XDesktop::shaped_area(const ScreenWindow& w) {
  if (!c_->display) return std::nullopt;
  XWindowAttributes a;
  // The attributes themselves are not used; the call tells a vanished window, which gives nullopt,
  // from one whose shape is empty, which gives 0.
  if (!XGetWindowAttributes(c_->display, w.id, &a)) return std::nullopt;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(c_->display, w.id, ShapeBounding, &count, &ordering);
  // The rectangles of a shape do not overlap.
  unsigned long area = 0;
  // Two rectangles of 100 x 50 and 20 x 10 add up to 5200. Both sides are 16-bit values that would
  // multiply as int, so one is widened first.
  for (int i = 0; i < count; ++i) area += static_cast<unsigned long>(rects[i].width) * rects[i].height;
  if (rects) XFree(rects);
  return area;
}

// An empty input shape lets clicks through to whatever lies below, and shows here as a count of
// zero. A window that no longer exists gives false too.
bool XDesktop::takes_pointer(const ScreenWindow& w) {
  if (!c_->display) return false;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(c_->display, w.id, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count > 0;
}

// `x` and `y` are relative to the window, not to the screen as in click(). Right and bottom edges
// are exclusive: a rectangle at x = 10 with width 20 covers 10 to 29.
bool XDesktop::takes_pointer_at(const ScreenWindow& w, int x, int y) {
  if (!c_->display) return false;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(c_->display, w.id, ShapeInput, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count && !inside; ++i)
    inside = x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height;
  if (rects) XFree(rects);
  return inside;
}

// Drags with button 1 in screen coordinates, with a long pause after the press for a move that the
// window manager carries out. The overload taking pairs has a shorter pause and lets the caller
// choose the steps.
void XDesktop::drag(int x, int y, int to_x, int to_y) {
  if (!connected()) return;
  move_pointer(x, y);
  std::this_thread::sleep_for(150ms);
  xcb_test_fake_input(c_->xcb, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  // Waiting for a reply makes sure the server has processed the press before the pause begins. The
  // reply is allocated by XCB, and freeing it is all it is needed for.
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
  // The page starts the drag on its button press; the window manager takes
  // the pointer once it has been asked.
  std::this_thread::sleep_for(1500ms);
  constexpr int kSteps = 20;
  for (int i = 1; i <= kSteps; ++i) {
    // Each point is computed from the start, so rounding does not add up: from 100 to 150 the
    // first step is 102, and step 20 lands exactly on the target.
    move_pointer(x + (to_x - x) * i / kSteps, y + (to_y - y) * i / kSteps);
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(300ms);
  xcb_test_fake_input(c_->xcb, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
}

// Lists the windows anew on each turn and returns the first one that `wanted` accepts, as a
// snapshot from that moment. A timeout of zero returns nullopt without listing them.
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

// Reads the root window over the snapshot's rectangle, so anything lying on top of the window is
// in the picture too. Call raise() first when the window itself is wanted.
ScreenImage XDesktop::grab(const ScreenWindow& w) {
  ScreenImage shot;
  Display* display = c_->display;
  if (!display) return shot;
  // A window partly off the screen (one sliding into place) would fail the
  // whole request: the part on the screen is what a user sees of it.
  const int screen = DefaultScreen(display);
  // For a window at x = -50 and 300 wide, left is 0 and right is 250: the image is 250 wide and
  // its first column is the window's column 50.
  const int left = std::max(w.x, 0);
  const int top = std::max(w.y, 0);
  const int right = std::min(w.x + static_cast<int>(w.width), DisplayWidth(display, screen));
  const int bottom = std::min(w.y + static_cast<int>(w.height), DisplayHeight(display, screen));
  // Nothing of the window is on the screen, so the image stays empty.
  if (right <= left || bottom <= top) return shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = static_cast<unsigned>(image->width);
  shot.height = static_cast<unsigned>(image->height);
  // copy_pixels writes without bounds checks, so the buffer must have its full size before the
  // call.
  shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
  copy_pixels(image, shot.pixels.data());
  XDestroyImage(image);
  return shot;
}

void XDesktop::raise(const ScreenWindow& w) {
  if (!c_->display) return;
  // Stacking applies among siblings: raising a framed window by its own id would only move it
  // within its frame.
  XRaiseWindow(c_->display, w.frame ? w.frame : w.id);
  XSync(c_->display, False);
}

// Sends the message a window manager sends when the close button is pressed. The program decides
// what to do with it, so the window may stay open after this returns.
void XDesktop::request_close(const ScreenWindow& w) {
  if (!c_->display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w.id;
  event.xclient.message_type = XInternAtom(c_->display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(c_->display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(c_->display, w.id, False, NoEventMask, &event);
  XSync(c_->display, False);
}

void XDesktop::move_pointer(int x, int y) {
  if (!connected()) return;
  // Detail 0 makes the motion absolute, in root window coordinates. The protocol carries them as
  // 16-bit signed values, so they must lie between -32768 and 32767.
  xcb_test_fake_input(c_->xcb, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c_->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  // A round trip: the server has moved the pointer before this returns.
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
}

void XDesktop::click(int x, int y, std::chrono::milliseconds rest) {
  if (!connected()) return;
  move_pointer(x, y);
  // The window under the pointer sees it arrive before the button goes
  // down, as with a hand on a mouse.
  std::this_thread::sleep_for(rest);
  // Press and release are separate events, each confirmed by the server and followed by a pause,
  // so the second cannot overtake the first.
  for (const auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
    xcb_test_fake_input(c_->xcb, type, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
    std::this_thread::sleep_for(50ms);
  }
}

// A negative count scrolls up, a positive one down: -3 sends three press and release pairs of
// button 4. Zero only moves the pointer.
void XDesktop::scroll(int x, int y, int notches) {
  if (!connected()) return;
  move_pointer(x, y);
  std::this_thread::sleep_for(150ms);
  // The wheel is buttons 4 (up) and 5 (down) on X: a notch is one click.
  const std::uint8_t button = notches < 0 ? 4 : 5;
  for (int i = 0; i < std::abs(notches); ++i)
    for (const auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
      xcb_test_fake_input(c_->xcb, type, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
      free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
      std::this_thread::sleep_for(30ms);
    }
}

// Clicks once the window has a non-empty input shape, and returns false without clicking if it has
// none when the patience runs out. True means that the click was sent, not that the program acted
// on it.
bool XDesktop::click_on(const ScreenWindow& w, int x, int y, std::chrono::milliseconds patience) {
  if (!connected()) return false;
  move_pointer(x, y);
  // The program takes the pointer when it has seen it arrive: on a busy
  // machine that can be later than a button pressed at once would come.
  for (const auto give_up = std::chrono::steady_clock::now() + patience; !takes_pointer(w);) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
  click(x, y);
  return true;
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
  // With zero or fewer steps the loop is skipped, and with it the division: the button then comes
  // up where it went down.
  for (int i = 1; i <= steps; ++i) {
    std::this_thread::sleep_for(40ms);
    move_pointer(from.first + (to.first - from.first) * i / steps, from.second + (to.second - from.second) * i / steps);
  }
  // The target sees the pointer rest on it before the button comes up.
  std::this_thread::sleep_for(300ms);
  button(XCB_BUTTON_RELEASE);
}

// Sends one half of a key stroke, so the caller must pair each press with a release, or the server
// goes on treating the key as held. This allows chords: hold a modifier, press another key,
// release both.
void XDesktop::key(const char* keysym, bool down) {
  if (!connected()) return;
  const KeyCode code = XKeysymToKeycode(c_->display, XStringToKeysym(keysym));
  // Keycode 0 means that the name is unknown or that no key in the current layout produces it;
  // nothing is sent.
  if (code == 0) return;
  xcb_test_fake_input(c_->xcb, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                      0);
  free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
}

// Types the text one byte at a time as key strokes, to whichever window has the keyboard focus.
void XDesktop::type(std::string_view text) {
  if (!connected()) return;
  const KeyCode shift = XKeysymToKeycode(c_->display, XK_Shift_L);
  const auto send = [&](std::uint8_t type, KeyCode code) {
    xcb_test_fake_input(c_->xcb, type, code, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_->xcb, xcb_get_input_focus(c_->xcb), nullptr));
  };
  for (const char c : text) {
    // A printable ASCII character's keysym is its own code.
    const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(c_->display, keysym);
    // A character that no key in the layout produces is skipped, and typing goes on with the next.
    if (code == 0) continue;
    // Compares with what the key gives unshifted: on a US layout 'A' and 'a' share a key whose
    // plain symbol is 'a', so 'A' needs Shift and 'a' does not.
    const bool shifted = XkbKeycodeToKeysym(c_->display, code, 0, 0) != keysym;
    // Shift goes down before the key and comes up after it, and is released again for each
    // character, so it cannot leak into the next one.
    if (shifted) send(XCB_KEY_PRESS, shift);
    send(XCB_KEY_PRESS, code);
    send(XCB_KEY_RELEASE, code);
    if (shifted) send(XCB_KEY_RELEASE, shift);
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace ql::test
