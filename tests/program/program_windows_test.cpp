// The program with its real windows: on a display (Xvfb started by the
// test) it opens "main" as the floating bar and ends cleanly on SIGTERM;
// without any display it says so and exits with 2.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "program_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

// Xlib's macros come last: they clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ql::program {
namespace {

using namespace std::chrono_literals;

struct ProgramWindowsTest : ::testing::Test, test::ProgramHome {
  ProgramWindowsTest() {
    env.unset("WAYLAND_DISPLAY");
    env.set("NO_AT_BRIDGE", "1");
  }
};

// The size of the top-level window titled `title`, if one is mapped.
std::optional<std::pair<unsigned, unsigned>> mapped_window_size(Display* display, const char* title) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<std::pair<unsigned, unsigned>> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes a;
      if (std::string_view(name) == title && XGetWindowAttributes(display, children[i], &a) &&
          a.map_state == IsViewable)
        found = std::pair{static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST_F(ProgramWindowsTest, OpensTheFloatingBarOnTheDisplayAndEndsOnSigterm) {
  test::XvfbServer xvfb;
  auto started = xvfb.start(1280, 800);
  ASSERT_TRUE(started) << "This test needs Xvfb and could not start it: " << started.error().message;
  env.set("DISPLAY", xvfb.display_name());

  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << "the program did not come up on the display";

  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  ASSERT_NE(display, nullptr);
  std::optional<std::pair<unsigned, unsigned>> bar;
  for (auto give_up = std::chrono::steady_clock::now() + 60s; !bar && std::chrono::steady_clock::now() < give_up;) {
    bar = mapped_window_size(display, "Dozovoza");
    if (!bar) std::this_thread::sleep_for(100ms);
  }
  XCloseDisplay(display);
  ASSERT_TRUE(bar) << "no window \"Dozovoza\" was mapped";
  EXPECT_EQ(*bar, (std::pair<unsigned, unsigned>{350, 64}));

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
}

TEST_F(ProgramWindowsTest, WithoutADisplaySaysSoAndExitsWithTwo) {
  env.unset("DISPLAY");
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_line("needs a graphical display"));
  EXPECT_EQ(program.wait_exit(), 2);
  EXPECT_FALSE(program.wait_for_line("[host] ready", 100ms));
}

}  // namespace
}  // namespace ql::program
