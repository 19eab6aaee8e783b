// The program with its real windows, on a private desktop (Xvfb, a session
// bus of its own, a tray host when the test wants one): what a user meets
// at a first start, the smoke check, safe mode, and the tray from start to
// quit, with nothing from GTK or GLib complaining on the way. Without any
// display it says so and exits with 2.
//
// The program is a sanitizer build here and WebKit starts slowly on a busy
// machine: every wait is generous and waits for what it expects to see.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/nlohmann.hpp"
#include "desktop_session.hpp"
#include "program_process.hpp"
#include "support/temp_dir.hpp"

// Xlib's macros come last: they clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ql::program {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

struct ProgramWindowsTest : ::testing::Test, test::ProgramHome {
  test::DesktopSession desktop;

  ProgramWindowsTest() { env.unset("WAYLAND_DISPLAY"); }

  // Starts the private desktop and points this process's environment (which
  // the program inherits) at it.
  ::testing::AssertionResult start_desktop(bool tray) {
    auto started = desktop.start(kScreenWidth, kScreenHeight, tray);
    if (!started) return ::testing::AssertionFailure() << "no private desktop: " << started.error().message;
    for (const auto& [name, value] : desktop.env()) env.set(name, value);
    return ::testing::AssertionSuccess();
  }

  void write_data_file(const std::string& name, const nlohmann::json& value) {
    std::filesystem::create_directories(home.app_data());
    std::ofstream(home.app_data() / name) << value.dump();
  }
};

// What a user would see complain in the terminal: GTK's and GLib's
// criticals and warnings, and sanitizer reports.
std::vector<std::string> complaints(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    for (std::string_view mark : {"-CRITICAL **", "-WARNING **", "runtime error:", "ERROR: AddressSanitizer",
                                  "ERROR: LeakSanitizer", "Gtk-CRITICAL", "GLib-GObject-WARNING"})
      if (line.find(mark) != std::string::npos) {
        found.push_back(line);
        break;
      }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The program's web views: its WebKitWebProcess children.
int web_processes_of(pid_t program) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // "pid (comm) state ppid ..."
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == program && comm.starts_with("WebKitWebProces")) ++count;
  }
  ::closedir(proc);
  return count;
}

struct XWindowInfo {
  Window id = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  std::string res_name, res_class;
  bool has_icon = false;
};

// The program's mapped top-level windows, by their class.
std::vector<XWindowInfo> program_windows(Display* display) {
  std::vector<XWindowInfo> found;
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
    XWindowInfo info;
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

// The first mapped window of the program of the given size.
std::optional<XWindowInfo> wait_for_window(Display* display, unsigned width, unsigned height,
                                           std::chrono::seconds timeout) {
  for (auto give_up = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < give_up;) {
    for (const auto& w : program_windows(display))
      if (w.width == width && w.height == height) return w;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

struct Shot {
  std::size_t pixels = 0;
  std::size_t differing = 0;  // pixels not of the most common colour
  std::size_t brand = 0;      // purple pixels, as the brand colour and its tints
};

// A screenshot of the window's area of the screen.
Shot screenshot(Display* display, const XWindowInfo& w) {
  Shot shot;
  XImage* image = XGetImage(display, DefaultRootWindow(display), w.x, w.y, w.width, w.height, AllPlanes, ZPixmap);
  if (!image) return shot;
  std::map<unsigned long, std::size_t> colours;
  for (unsigned y = 0; y < w.height; ++y)
    for (unsigned x = 0; x < w.width; ++x) {
      const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) & 0xffffff;
      ++colours[p];
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (b > 90 && b > r + 30 && b > g + 60) ++shot.brand;
    }
  XDestroyImage(image);
  std::size_t most = 0;
  for (auto& [colour, n] : colours) {
    shot.pixels += n;
    most = std::max(most, n);
  }
  shot.differing = shot.pixels - most;
  return shot;
}

// A window can vanish between listing it and asking about it (GTK maps
// and unmaps its own helper windows); Xlib's default handler would end
// the test on the error. The call that failed answers "no" instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct XDisplay {
  Display* d;
  XErrorHandler previous;
  explicit XDisplay(const std::string& name)
      : d(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(ignore_x_error)) {}
  ~XDisplay() {
    if (d) XCloseDisplay(d);
    XSetErrorHandler(previous);
  }
};

// A first start on a fresh machine without a tray: the dashboard opens
// with something drawn in it, beside the floating bar; both carry the
// program's class and icon; only the windows in use have a web view; the
// terminal shows no events and no complaint; SIGTERM ends it with 0.
TEST_F(ProgramWindowsTest, AFirstStartOpensTheDashboardWithTheProgramsIdentity) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());

  XDisplay x(desktop.display());
  ASSERT_NE(x.d, nullptr);
  auto dashboard = wait_for_window(x.d, 1200, 800, 120s);
  ASSERT_TRUE(dashboard) << "no dashboard window was mapped";
  auto bar = wait_for_window(x.d, 350, 64, 60s);
  ASSERT_TRUE(bar) << "no floating bar was mapped";
  for (const auto* w : {&*dashboard, &*bar}) {
    EXPECT_EQ(w->res_name, "com.quillory.recorder");
    EXPECT_EQ(w->res_class, "com.quillory.recorder");
    EXPECT_TRUE(w->has_icon) << "window " << w->width << "x" << w->height << " has no icon";
  }
  // The page has drawn more than a background.
  Shot shot;
  for (auto give_up = std::chrono::steady_clock::now() + 60s;
       shot.differing < 50 && std::chrono::steady_clock::now() < give_up;) {
    shot = screenshot(x.d, *dashboard);
    if (shot.differing < 50) std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(shot.differing, 50u) << "the dashboard shows only its background";
  // "main" and "dashboard"; "dictation" is made when first asked for.
  EXPECT_EQ(web_processes_of(program.pid()), 2);

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  program.wait_for_line("[host] exit", 5s);
  for (const auto& line : program.lines()) EXPECT_FALSE(line.starts_with("[event]")) << line;
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

// The start-up smoke check, as a script would run it on the real windows
// with the real front end and a fresh data folder.
TEST_F(ProgramWindowsTest, TheSmokeCheckEndsHealthy) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::ProgramProcess program({"--smoke-check"}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_exit(150s), 0) << joined(program.lines());
  program.wait_for_line("[host] exit", 5s);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

// After a start that never finished, "main" is the recovery card: its
// size, centred near the top of the display, with its buttons drawn.
TEST_F(ProgramWindowsTest, SafeModeShowsTheWholeRecoveryCard) {
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  write_data_file("startup_health.json", {{"state",
                                           {{"startupInProgress", true},
                                            {"startupStartedAtMs", 1'760'000'000'000},
                                            {"version", "0.9.0"},
                                            {"consecutiveFailedStartups", 0},
                                            {"safeModeShown", false},
                                            {"lastHarvestedAtMs", 0},
                                            {"pendingCrashReports", nlohmann::json::array()}}}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  XDisplay x(desktop.display());
  ASSERT_NE(x.d, nullptr);
  auto card = wait_for_window(x.d, 373, 300, 120s);
  ASSERT_TRUE(card) << "main never took the recovery card's size";
  EXPECT_EQ(card->x, (kScreenWidth - 373 + 1) / 2);
  EXPECT_EQ(card->y, 60);
  // Both buttons are drawn: the install button in the brand colour.
  Shot shot;
  for (auto give_up = std::chrono::steady_clock::now() + 60s;
       shot.brand < 200 && std::chrono::steady_clock::now() < give_up;) {
    shot = screenshot(x.d, *card);
    if (shot.brand < 200) std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(shot.brand, 200u) << "the card's buttons are not on screen";
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

// With a tray on the desktop: a start "--minimized" after onboarding shows
// only the bar (no other window is made), the icon is the program's, its
// middle click opens the dashboard, a menu item that relabels the menu
// works, and "Quit Completely" ends the program with 0 -- without a single
// GTK or GLib complaint from start to quit.
TEST_F(ProgramWindowsTest, TheTrayFromStartToQuitWithoutComplaints) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({"--minimized"}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered";
  EXPECT_EQ(desktop.tray_property(*item, "IconName").value_or("?"), "com.quillory.recorder");
  auto labels = desktop.tray_menu_labels(*item);
  ASSERT_TRUE(labels) << labels.error().message;
  ASSERT_FALSE(labels->empty());
  EXPECT_EQ(labels->front(), "Show dashboard");
  EXPECT_EQ(labels->back(), "Quit Completely");

  XDisplay x(desktop.display());
  ASSERT_NE(x.d, nullptr);
  ASSERT_TRUE(wait_for_window(x.d, 350, 64, 120s)) << "no floating bar was mapped";
  EXPECT_EQ(web_processes_of(program.pid()), 1) << "only the bar's web view exists until a window is asked for";

  ASSERT_TRUE(desktop.middle_click_tray_icon(*item));
  EXPECT_TRUE(wait_for_window(x.d, 1200, 800, 120s)) << "the middle click did not open the dashboard";

  // "Hide Dozovoza" hides the bar and rebuilds the menu with new labels.
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Hide Dozovoza"));
  for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
    bool bar_mapped = false;
    for (const auto& w : program_windows(x.d)) bar_mapped = bar_mapped || (w.width == 350 && w.height == 64);
    if (!bar_mapped) break;
    std::this_thread::sleep_for(100ms);
  }
  // The menu is rebuilt after the hide: an item read from the old layout
  // can be gone by the time it is clicked, so the click is tried again on
  // the new one.
  auto quit = desktop.click_tray_menu_item(*item, "Quit Completely");
  for (auto give_up = std::chrono::steady_clock::now() + 60s; !quit && std::chrono::steady_clock::now() < give_up;) {
    if (program.wait_exit(200ms)) break;  // the click landed after all
    quit = desktop.click_tray_menu_item(*item, "Quit Completely");
  }
  ASSERT_TRUE(quit || program.wait_exit(0ms)) << quit.error().message;
  EXPECT_EQ(program.wait_exit(60s), 0);
  program.wait_for_line("[host] exit", 5s);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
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
