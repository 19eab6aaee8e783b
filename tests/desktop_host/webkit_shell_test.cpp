// The WebKitGTK desktop host on a real X server: Xvfb started by the test,
// the host in its own process (ql_webkit_shell_probe) with the program's
// "main" window configuration. The window must be a see-through window
// without decorations, and a command its page invokes must get its reply.
// Waits are generous and nothing is timed: WebKit's processes start slowly
// on a loaded machine.

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>
#include "core/nlohmann.hpp"

#include "support/webkit_probe/probe_process.hpp"
#include "support/xvfb_server.hpp"

// Xlib's macros come last: they clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace ql {
namespace {

using namespace std::chrono_literals;

// The bounding box of a window's shape (ShapeBounding), in its own
// coordinates; the whole window when it has none.
struct ShapeBox {
  int x = 0, y = 0, width = 0, height = 0;
  int rectangles = 0;
};
ShapeBox shape_box(Display* display, Window window) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  ShapeBox box;
  box.rectangles = count;
  int right = 0, bottom = 0;
  for (int i = 0; i < count; ++i) {
    if (i == 0) box.x = rects[i].x, box.y = rects[i].y;
    box.x = std::min<int>(box.x, rects[i].x);
    box.y = std::min<int>(box.y, rects[i].y);
    right = std::max<int>(right, rects[i].x + rects[i].width);
    bottom = std::max<int>(bottom, rects[i].y + rects[i].height);
  }
  if (rects) XFree(rects);
  box.width = right - box.x;
  box.height = bottom - box.y;
  return box;
}

struct WindowShot {
  int depth = 0;
  int width = 0;
  int height = 0;
  std::optional<long> motif_decorations;  // the _MOTIF_WM_HINTS decorations field
  unsigned long box = 0;                  // a pixel inside the page's box
  unsigned long clear = 0;                // a pixel of the page's background
};

std::optional<WindowShot> take_window_shot(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  WindowShot shot;
  shot.depth = attributes.depth;
  shot.width = attributes.width;
  shot.height = attributes.height;
  Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  if (hints != 0) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data && count >= 3) {
      const long* fields = reinterpret_cast<const long*>(data);
      if (fields[0] & 2) shot.motif_decorations = fields[2];  // MWM_HINTS_DECORATIONS
    }
    if (data) XFree(data);
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  shot.box = XGetPixel(image, 60, 20);
  shot.clear = XGetPixel(image, attributes.width - 20, attributes.height - 10);
  XDestroyImage(image);
  return shot;
}

TEST(WebKitShellOnXvfb, MainWindowIsTransparentUndecoratedAndItsPageGetsCommandReplies) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;

  test::WebKitProbe probe(xvfb.display_name(), "probe");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  // The page reports once its command was answered and the box repainted.
  auto report = probe.wait_for_line("[probe] report ", 120s);
  ASSERT_TRUE(report) << "the page never reported; the probe's output:\n" << probe.output();
  const auto seen = nlohmann::json::parse(*report);
  EXPECT_EQ(seen["reply"], (nlohmann::json{{"ok", true}, {"value", {{"pong", true}, {"label", "main"}}}}));
  // What the host injected before the page's scripts ran.
  EXPECT_EQ(seen["host"]["label"], "main");
  // Events reach a page only by the names it listens to, in the order they
  // were sent, each with its payload as a value.
  auto events = probe.wait_for_line("[probe] events ", 60s);
  ASSERT_TRUE(events) << probe.output();
  EXPECT_EQ(nlohmann::json::parse(*events)["got"],
            nlohmann::json::parse(R"([["probe-wanted", 0], ["probe-wanted", 1], ["probe-wanted", 2]])"));
  EXPECT_EQ(seen["host"]["identifier"], "com.quillory.recorder");
  EXPECT_EQ(seen["host"]["version"], "0.4.1");

  auto xid_text = probe.wait_for_line("[probe] window ", 1s);
  ASSERT_TRUE(xid_text);
  const Window window = std::stoul(*xid_text);
  ASSERT_NE(window, 0u) << "the probe's window has no X11 id";

  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  ASSERT_NE(display, nullptr);
  struct CloseDisplay {
    Display* d;
    ~CloseDisplay() { XCloseDisplay(d); }
  } close_display{display};
  // The repaint reaches the X window a little after the page saw it.
  std::optional<WindowShot> shot;
  for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
    shot = take_window_shot(display, window);
    if (shot && shot->box == 0xff00ff00) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(shot) << "no screenshot of the window";
  // A see-through window: the RGBA visual, the page's background fully
  // transparent, its box opaque green (the reply arrived).
  EXPECT_EQ(shot->depth, 32);
  EXPECT_EQ(shot->box, 0xff00ff00) << std::hex << "box pixel 0x" << shot->box;
  EXPECT_EQ(shot->clear >> 24, 0u) << std::hex << "background pixel 0x" << shot->clear;
  // No title bar or border: the window is the page's size and asks the
  // window manager for no decorations.
  EXPECT_EQ(shot->width, 350);
  EXPECT_EQ(shot->height, 64);
  ASSERT_TRUE(shot->motif_decorations) << "no _MOTIF_WM_HINTS decorations field";
  EXPECT_EQ(*shot->motif_decorations, 0);
  // Xvfb has no compositor: the see-through window takes the shape of what
  // its page paints (the box), so nothing around it shows black.
  ShapeBox shape;
  for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
    shape = shape_box(display, window);
    if (shape.width == 120 && shape.height == 40) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ((std::vector<int>{shape.x, shape.y, shape.width, shape.height}), (std::vector<int>{0, 0, 120, 40}))
      << shape.rectangles << " rectangles; the probe's output:\n"
      << probe.output();
  EXPECT_EQ(probe.stop(60s), 0);
}

// An opaque window shows the colour it was given (the page's own background)
// wherever its page draws none, never the toolkit's or the web view's
// white; and the web view's own context menu (back, forward, reload) is not
// there: a text field keeps its editing items, elsewhere no menu opens.
TEST(WebKitShellOnXvfb, OpaqueWindowShowsItsColourAndOnlyEditingMenus) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;

  test::WebKitProbe probe(xvfb.display_name(), "opaque");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  ASSERT_TRUE(probe.wait_for_line("[probe] report ", 120s)) << "the page never reported:\n" << probe.output();
  auto xid_text = probe.wait_for_line("[probe] window ", 1s);
  ASSERT_TRUE(xid_text);
  const Window window = std::stoul(*xid_text);
  ASSERT_NE(window, 0u);

  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  ASSERT_NE(display, nullptr);
  struct CloseDisplay {
    Display* d;
    ~CloseDisplay() { XCloseDisplay(d); }
  } close_display{display};
  unsigned long pixel = 0;
  for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
    if (XImage* image = XGetImage(display, window, 50, 300, 1, 1, AllPlanes, ZPixmap)) {
      pixel = XGetPixel(image, 0, 0) & 0xffffff;
      XDestroyImage(image);
    }
    if (pixel == 0x336699) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(pixel, 0x336699u) << std::hex << "pixel 0x" << pixel;

  ASSERT_TRUE(probe.wait_for_line("[probe] menus done", 120s)) << probe.output();
  std::vector<std::string> menus;
  std::istringstream lines(probe.output());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[probe] menu ")) menus.push_back(line.substr(13));
  ASSERT_EQ(menus.size(), 1u) << probe.output();
  EXPECT_NE(menus[0].find("_Paste"), std::string::npos) << menus[0];
  for (std::string_view item : {"_Back", "_Forward", "_Stop", "_Reload", "Inspect"})
    EXPECT_EQ(menus[0].find(item), std::string::npos) << menus[0];

  // A caret nobody types at stays drawn as a blink that never comes, not as
  // "no blink" (WebKit redraws a focused field at the frame rate then);
  // typing brings back the desktop's blink.
  auto untyped = probe.wait_for_line("[probe] caret untyped ", 60s);
  ASSERT_TRUE(untyped) << probe.output();
  EXPECT_EQ(*untyped, "blink 1 time " + std::to_string(std::numeric_limits<int>::max()));
  auto typed = probe.wait_for_line("[probe] caret typed ", 60s);
  ASSERT_TRUE(typed) << probe.output();
  EXPECT_TRUE(typed->starts_with("blink 1 time ")) << *typed;
  EXPECT_NE(*typed, *untyped);
  EXPECT_EQ(probe.stop(60s), 0);
}

// A page that listens to its window's close request is told of it and the
// window stays until the page has done its closing work and destroyed it;
// a page that never does loses the window once the grace has passed.
TEST(WebKitShellOnXvfb, APageListeningToItsCloseRequestClosesItsOwnWindow) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;

  for (const std::string page : {"close", "close-hang"}) {
    SCOPED_TRACE(page);
    test::WebKitProbe probe(xvfb.display_name(), page);
    ASSERT_TRUE(probe.started()) << "the probe could not be started";
    ASSERT_TRUE(probe.wait_for_line("[probe] report ", 120s)) << "the page never reported:\n" << probe.output();
    ASSERT_TRUE(probe.wait_for_line("[probe] window-event destroyed main", 60s)) << probe.output();
    std::vector<std::string> seen;
    std::istringstream lines(probe.output());
    for (std::string line; std::getline(lines, line);)
      if (line == "[probe] closing" || line.starts_with("[probe] window-event ")) seen.push_back(line);
    if (page == "close")
      EXPECT_EQ(seen, (std::vector<std::string>{"[probe] window-event close main", "[probe] closing",
                                                "[probe] window-event destroyed main"}))
          << probe.output();
    else
      EXPECT_EQ(seen, (std::vector<std::string>{"[probe] window-event close main", "[probe] window-event destroyed main"}))
          << probe.output();
    EXPECT_EQ(probe.stop(60s), 0);
  }
}

// A window that waits for its page's word maps only once its page has
// said it drew, not when the page loaded; the word shows no window nobody
// asked to show; a page that never says still gets its window shown after
// the bound.
TEST(WebKitShellOnXvfb, AWindowWaitingForItsPageMapsOnceThePageSaysItDrew) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;

  test::WebKitProbe probe(xvfb.display_name(), "drawn");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  ASSERT_TRUE(probe.wait_for_line("[probe] said hidden", 120s)) << probe.stopped_output();
  ASSERT_TRUE(probe.wait_for_line("[probe] mapped held", 60s)) << probe.stopped_output();
  ASSERT_TRUE(probe.wait_for_line("[probe] mapped silent", 60s)) << "the page that never said was never shown\n"
                                                                   << probe.stopped_output();
  // Time for a wrongly shown "hidden" to map, as "held" did after its word.
  std::this_thread::sleep_for(1s);
  std::vector<std::string> seen;
  std::istringstream lines(probe.output());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[probe] loaded ") || line.starts_with("[probe] said ") || line.starts_with("[probe] mapped "))
      seen.push_back(line.substr(8));
  const auto at = [&](const std::string& what) {
    return std::find(seen.begin(), seen.end(), what) - seen.begin();
  };
  const auto never = static_cast<std::ptrdiff_t>(seen.size());
  EXPECT_LT(at("loaded held"), at("said held"));
  EXPECT_LT(at("said held"), at("mapped held")) << "mapped before its page said it drew:\n" << probe.output();
  EXPECT_LT(at("loaded silent"), at("mapped silent"));
  EXPECT_NE(at("said hidden"), never);
  EXPECT_EQ(at("mapped hidden"), never) << "the page's word showed a window meant to stay hidden\n" << probe.output();
  EXPECT_EQ(probe.stop(60s), 0);
}

// WebKit may end the pages' process while their first loads run, for
// reasons it reports to no one (on a loaded machine it did so at a first
// start), leaving the views with no page and no load: here the probe has
// WebKit end it at once. The window waiting for its page loads it again
// and shows once its page says it drew.
TEST(WebKitShellOnXvfb, AWindowWhosePageWasDroppedBeforeItLoadedLoadsItAgain) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;

  test::WebKitProbe probe(xvfb.display_name(), "ended");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  ASSERT_TRUE(probe.wait_for_line("[probe] ended held", 60s)) << probe.stopped_output();
  ASSERT_TRUE(probe.wait_for_line("[probe] mapped held", 120s)) << "the window never showed its page\n"
                                                                  << probe.stopped_output();
  EXPECT_EQ(probe.stop(60s), 0);
  const auto output = probe.output();
  EXPECT_NE(output.find("The page of 'held' stopped (the web engine ended it before the page loaded); "
                        "loading it again"),
            std::string::npos)
      << output;
  EXPECT_LT(output.find("[probe] said held"), output.find("[probe] mapped held")) << output;
}

// The windows a root property lists (_NET_CLIENT_LIST_STACKING,
// _NET_ACTIVE_WINDOW); none when it is not set.
std::vector<Window> root_windows_property(Display* display, const char* name) {
  std::vector<Window> listed;
  Atom type;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1024, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    listed.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return listed;
}

// The screen's windows from the bottom of its stack up: the window
// manager's list of its clients when one runs, else the root's children.
std::vector<Window> stacking_order(Display* display, bool window_manager) {
  if (window_manager) return root_windows_property(display, "_NET_CLIENT_LIST_STACKING");
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> order;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    order.assign(children, children + count);
  if (children) XFree(children);
  return order;
}

// The race of a first start, in a fixed order: a window held for its page
// and asked for the focus at once (the dashboard) says it drew only after
// a window made later came up in front with the focus (the setup window).
// The held window then maps behind it and the later one keeps the front
// and the focus, under a window manager that puts a new window where it
// likes and on a bare screen.
TEST(WebKitShellOnXvfb, AWindowHeldForItsPageComesUpBehindOneBroughtInFrontAfterIt) {
  for (const bool window_manager : {false, true}) {
    SCOPED_TRACE(window_manager ? "under openbox" : "without a window manager");
    test::XvfbServer xvfb;
    auto started = xvfb.start(1024, 768);
    ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
    Display* display = XOpenDisplay(xvfb.display_name().c_str());
    ASSERT_NE(display, nullptr);
    struct Closed {
      Display* display;
      ~Closed() { XCloseDisplay(display); }
    } closed{display};
    struct Reaped {
      pid_t pid = -1;
      ~Reaped() {
        if (pid > 0) test::XvfbServer::stop(pid);
      }
    } window_manager_process;
    if (window_manager) {
      window_manager_process.pid = xvfb.spawn({"openbox", "--sm-disable"});
      if (window_manager_process.pid <= 0)
        GTEST_SKIP() << "openbox could not be started (scripts/setup.sh installs it)";
      for (int i = 0; i < 300 && root_windows_property(display, "_NET_SUPPORTING_WM_CHECK").empty(); ++i)
        std::this_thread::sleep_for(100ms);
      if (root_windows_property(display, "_NET_SUPPORTING_WM_CHECK").empty())
        GTEST_SKIP() << "openbox did not take the screen";
    }

    test::WebKitProbe probe(xvfb.display_name(), "front");
    ASSERT_TRUE(probe.started()) << "the probe could not be started";
    ASSERT_TRUE(probe.wait_for_line("[probe] mapped held", 120s)) << probe.stopped_output();
    const auto held_id = probe.wait_for_line("[probe] window ", 60s);
    const auto front_id = probe.wait_for_line("[probe] front ", 60s);
    ASSERT_TRUE(held_id && front_id) << probe.stopped_output();
    const Window held = std::stoul(*held_id);
    const Window front = std::stoul(*front_id);
    ASSERT_TRUE(held && front) << probe.stopped_output();
    const auto output = probe.output();
    ASSERT_LT(output.find("[probe] mapped front"), output.find("[probe] mapped held")) << output;
    // Where a window is in the screen's stack, bottom first; none until the
    // window manager has taken it.
    const auto place = [&](Window w) -> std::optional<std::size_t> {
      const auto order = stacking_order(display, window_manager);
      const auto at = std::find(order.begin(), order.end(), w);
      if (at == order.end()) return std::nullopt;
      return static_cast<std::size_t>(at - order.begin());
    };
    for (int i = 0; i < 300 && !place(held); ++i) std::this_thread::sleep_for(100ms);
    // Time for a wrong raise or activation to arrive.
    std::this_thread::sleep_for(1500ms);
    const auto held_place = place(held);
    const auto front_place = place(front);
    ASSERT_TRUE(held_place && front_place) << "the windows never reached the screen's stack\n"
                                           << probe.stopped_output();
    EXPECT_LT(*held_place, *front_place) << "the window held for its page came up over the later one\n"
                                         << probe.output();
    if (window_manager) {
      const auto active = root_windows_property(display, "_NET_ACTIVE_WINDOW");
      EXPECT_EQ(active, std::vector<Window>{front}) << "the later window lost the focus\n" << probe.output();
    }
    EXPECT_EQ(probe.stop(60s), 0);
  }
}

// The shell's geometry on a real X server (no window manager, one 1024 x
// 768 screen at scale 1): the monitor and its work area, a size reported
// as soon as it is asked for, moves, a minimum size, centring, refused
// sizes, and the flags a placement uses. Content protection has nothing to
// switch on X11 and succeeds; a drag needs a button held on the window; a
// destroyed window is gone at once and its label can be used again.
// Red pixels of the screen (as a compositor shows it) in a rectangle.
long red_pixels(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  long red = 0;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      red += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
    }
  XDestroyImage(image);
  return red;
}

TEST(WebKitShellOnXvfb, ASeeThroughWindowUnderACompositorShowsNoneOfItsPagesLargerPictureOnceItShrank) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
  const pid_t compositor = xvfb.spawn({"xcompmgr"});
  if (compositor <= 0) GTEST_SKIP() << "no compositor: xcompmgr could not be started (scripts/setup.sh installs it)";
  struct Reaped {
    pid_t pid;
    ~Reaped() { test::XvfbServer::stop(pid); }
  } reaped{compositor};
  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  ASSERT_NE(display, nullptr);
  // The compositor has the screen once it owns the screen's selection.
  const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
  for (int i = 0; i < 100 && XGetSelectionOwner(display, selection) == None; ++i) std::this_thread::sleep_for(100ms);
  if (XGetSelectionOwner(display, selection) == None) {
    XCloseDisplay(display);
    GTEST_SKIP() << "xcompmgr did not take the screen";
  }

  test::WebKitProbe probe(xvfb.display_name(), "shrink");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  ASSERT_TRUE(probe.wait_for_line("[probe] report ", 120s)) << probe.output();
  auto xid_text = probe.wait_for_line("[probe] window ", 10s);
  ASSERT_TRUE(xid_text) << probe.output();
  const Window window = std::stoul(*xid_text);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  // The tall box is on the screen, and the pointer rests on it.
  bool drawn = false;
  for (int i = 0; i < 100 && !drawn; ++i) {
    drawn = red_pixels(display, x, y + 40, 200, 20) > 3000;
    if (!drawn) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(drawn) << "the page's tall box never showed";
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x + 100, y + 10);
  XSync(display, False);

  ASSERT_TRUE(probe.wait_for_line("[probe] shrunk", 60s)) << probe.output();
  EXPECT_GT(red_pixels(display, x, y, 200, 20), 3000) << "the small box is not drawn";
  // Its lower two thirds are clear again (within seconds; the fault kept
  // them as long as the pointer rested).
  long stale = 0;
  for (int i = 0; i < 50 && (stale = red_pixels(display, x, y + 30, 200, 30)) != 0; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stale, 0) << "the window still shows its page's taller picture";
  XCloseDisplay(display);
  EXPECT_EQ(probe.stop(60s), 0);
}

TEST(WebKitShellOnXvfb, GeometryIsReadAndSetInPhysicalPixels) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1024, 768);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
  test::WebKitProbe probe(xvfb.display_name(), "geometry");
  ASSERT_TRUE(probe.started()) << "the probe could not be started";
  auto line = probe.wait_for_line("[probe] geometry ", 120s);
  ASSERT_TRUE(line) << "no geometry report; the probe's output:\n" << probe.output();
  const auto seen = nlohmann::json::parse(*line);
  const nlohmann::json screen = {{"x", 0}, {"y", 0}, {"width", 1024}, {"height", 768}};
  for (const char* which : {"current", "primary"}) {
    ASSERT_TRUE(seen[which].is_object()) << seen.dump();
    for (const auto& [key, value] : screen.items()) EXPECT_EQ(seen[which][key], value) << which << " " << key;
    EXPECT_EQ(seen[which]["work"], nlohmann::json({0, 0, 1024, 768}));
    EXPECT_EQ(seen[which]["scale"], 1.0);
  }
  EXPECT_EQ(seen["monitors"], 1);
  EXPECT_EQ(seen["scale"], 1.0);
  EXPECT_EQ(seen["inner_at_once"], nlohmann::json({300, 40}));
  EXPECT_EQ(seen["outer_position"], nlohmann::json({100, 120}));
  EXPECT_EQ(seen["outer_size"], nlohmann::json({300, 40}));
  EXPECT_EQ(seen["inner_after_min"], nlohmann::json({320, 50}));
  EXPECT_EQ(seen["centred_at"], nlohmann::json({(1024 - 320) / 2, (768 - 50) / 2}));
  EXPECT_EQ(seen["refused_size"], "invalid window size 0x10");
  EXPECT_FALSE(seen["passing_left"]) << "a destroyed window is gone";
  EXPECT_EQ(seen["passing_again"], "window passing not found");
  for (const char* done : {"resize", "moved", "min_size", "centre", "ignore_cursor", "take_cursor", "protected",
                           "not_focusable", "passing_created", "passing_destroyed", "passing_recreated"})
    EXPECT_TRUE(seen[done].is_null()) << done << ": " << seen[done];
  EXPECT_EQ(seen["drag_without_button"], "no mouse button is held down on the window");
  EXPECT_TRUE(seen["cursor"].is_array()) << seen["cursor"];
  // The position is kept between moves, but a move is seen at once and a
  // warp within about a second.
  for (const char* moved : {"pointer_moved_ms", "pointer_moved_again_ms"}) {
    EXPECT_GE(seen[moved], 0) << moved;
    EXPECT_LE(seen[moved], 500) << moved;
  }
  EXPECT_GE(seen["pointer_warped_ms"], 0);
  EXPECT_LE(seen["pointer_warped_ms"], 2000);
  // The pass-through loop's ticks rest with the pointer and the windows
  // (25 a second would be 37 in the stretch), and wake for a move of
  // either; a warp, which reports no move, is seen by the slow tick.
  EXPECT_EQ(seen["pointer_ticks"], true);
  EXPECT_LE(seen["ticks_at_rest"], 4);
  EXPECT_GE(seen["tick_after_move_ms"], 0);
  EXPECT_LE(seen["tick_after_move_ms"], 500);
  EXPECT_GE(seen["tick_after_window_move_ms"], 0);
  EXPECT_LE(seen["tick_after_window_move_ms"], 500);
  EXPECT_GE(seen["tick_after_warp_ms"], 0);
  EXPECT_LE(seen["tick_after_warp_ms"], 2600);
  // Every web process keeps WebKit's allocator, without which WebKit never
  // watches the process's memory; our own pages' processes have the C
  // library's heaps set to give back what they free and load the extension
  // that trims them; an outside page's has neither, and the probe's
  // environment is as it was. WebKit drops the pages' caches past 51 MB,
  // their compiled code too past 70 MB, looking every 30 s, and never
  // ends a process; its allocator gives free pages back once a second.
  EXPECT_EQ(seen["own_pages_allocator"], true);
  EXPECT_EQ(seen["own_pages_allocator_settings"], true);
  EXPECT_EQ(seen["own_pages_extension"], true);
  EXPECT_EQ(seen["own_pages_markers"], true);
  EXPECT_TRUE(seen["outside_created"].is_null()) << seen["outside_created"];
  EXPECT_EQ(seen["outside_allocator"], true);
  EXPECT_EQ(seen["probe_environment"], true);
  EXPECT_EQ(seen["memory_pressure"], nlohmann::json({{"limit_mb", 128},
                                                     {"conservative", 0.4},
                                                     {"strict", 0.55},
                                                     {"kill", 0.0},
                                                     {"poll_s", 30.0}}));
  EXPECT_EQ(seen["allocator_pace"], nlohmann::json({{"period_ms", 1000.0}, {"unused_for_ms", 2000.0}}));
  EXPECT_EQ(seen["window_pointer"], seen["apart"]) << "the readings taken together differ from those taken apart";
  EXPECT_EQ(seen["window_pointer"]["size"], nlohmann::json({320, 50}));
  EXPECT_EQ(seen["window_pointer_missing"], "window no-such-window not found");
  nlohmann::json scene_apart = seen["apart"];
  scene_apart["visible"] = seen["apart_visible"];
  scene_apart["missing"] = "window no-such-window not found";
  EXPECT_EQ(seen["pointer_scene"], scene_apart) << "the scene differs from the readings taken apart";
  EXPECT_EQ(seen["missing"], "window no-such-window not found");
  EXPECT_EQ(probe.stop(60s), 0);
}

}  // namespace
}  // namespace ql
