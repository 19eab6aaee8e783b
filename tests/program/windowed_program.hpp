#pragma once
// What the windowed-program tests share: the fixture that starts a private
// desktop (Xvfb and a session bus) for the program in a private home, the
// terminal lines a user would see complain, a screenshot's measure of how
// much is drawn, polling with a bound, waiting for a picture to settle,
// keys typed as a user would, and where screenshots are saved.

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/nlohmann.hpp"
#include "desktop_session.hpp"
#include "program_process.hpp"
#include "support/build_paths.hpp"
#include "x_desktop.hpp"

namespace ql::program {

using namespace std::chrono_literals;

inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 800;
// The size the program opens its dashboard at.
inline constexpr int kDashboardWidth = 940;
inline constexpr int kDashboardHeight = 780;

struct ProgramWindowsTest : ::testing::Test, ::ql::test::ProgramHome {
  ::ql::test::DesktopSession desktop;

  ProgramWindowsTest() { env.unset("WAYLAND_DISPLAY"); }

  // Starts the private desktop and points this process's environment (which
  // the program inherits) at it.
  ::testing::AssertionResult start_desktop(bool tray, bool window_manager = false) {
    auto started = desktop.start(kScreenWidth, kScreenHeight, tray, window_manager);
    if (!started) return ::testing::AssertionFailure() << "no private desktop: " << started.error().message;
    for (const auto& [name, value] : desktop.env()) env.set(name, value);
    return ::testing::AssertionSuccess();
  }

  // Puts the program (and anything started after) in a time zone where it
  // is now about midday, so that what the fake cloud seeds an hour or two
  // from now falls on today whatever the hour the check runs at: in UTC a
  // meeting 90 minutes ahead is tomorrow from 22:30 on, which adds a day to
  // the lists and moves every row under it.
  void run_at_local_midday() {
    const auto now = std::chrono::system_clock::now();
    const auto hour = std::chrono::floor<std::chrono::hours>(now - std::chrono::floor<std::chrono::days>(now)).count();
    // A zone name the browser engine knows too; like POSIX, it counts the
    // offset west of UTC: "Etc/GMT-3" is three hours ahead.
    env.set("TZ", "Etc/GMT" + std::string(hour >= 12 ? "+" : "") + std::to_string(hour - 12));
  }

  // Has the program write each window's page text to a folder of the home
  // (QL_TEST_PAGE_TEXT_DIR; tests only), where a check reads what a step
  // shows; gives the folder. Call it before the program starts.
  std::filesystem::path record_page_texts() {
    const auto texts = home.root() / "page-texts";
    env.set("QL_TEST_PAGE_TEXT_DIR", texts.string());
    return texts;
  }

  void write_data_file(const std::string& name, const nlohmann::json& value) {
    std::filesystem::create_directories(home.app_data());
    std::ofstream(home.app_data() / name) << value.dump();
  }

  // A start after the first-run setup was finished: no setup window comes
  // up over the others.
  void finish_onboarding_before_start() {
    write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  }

  // The same, with debug logging on: the program then writes its log file,
  // where a failing test finds what it did. `more` adds settings. Gives the
  // log file's path.
  std::filesystem::path finish_onboarding_keeping_the_log(const nlohmann::json& more = nlohmann::json::object()) {
    nlohmann::json settings = {{"onboarding", {{"completed", true}}},
                               {"auto_launch_default_applied_v1", true},
                               {"debug_logging_enabled", true}};
    settings.update(more);
    write_data_file("settings.json", settings);
    return home.app_data() / "logs" / "recorder.log";
  }
};

// The bar's window: as the configuration creates it (350 x 64), or once its
// page has asked for a window that fits the vertical bar (at least 320 tall).
inline bool is_bar_window(const ::ql::test::ScreenWindow& w) {
  return (w.width == 350 && w.height == 64) || (w.width < 200 && w.height >= 320);
}

// GStreamer's core elements, under WebKit's media player, now and then
// resume a rate timer that is already running (a race between their own
// threads); GLib refuses the second start with this critical and playback
// goes on unchanged. Nothing the program does or could do about it.
inline constexpr std::string_view kGStreamerTimerRace = "g_timer_continue: assertion 'timer->active == FALSE' failed";

// What a user would see complain in the terminal: GTK's and GLib's
// criticals and warnings, and sanitizer reports.
inline std::vector<std::string> complaints(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.find(kGStreamerTimerRace) != std::string::npos) continue;
    for (std::string_view mark : {"-CRITICAL **", "-WARNING **", "runtime error:", "ERROR: AddressSanitizer",
                                  "ERROR: LeakSanitizer", "Gtk-CRITICAL", "GLib-GObject-WARNING"})
      if (line.find(mark) != std::string::npos) {
        found.push_back(line);
        break;
      }
  }
  return found;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

struct Shot {
  std::size_t pixels = 0;
  std::size_t differing = 0;  // pixels not of the most common colour
  std::size_t brand = 0;      // purple pixels, as the brand colour and its tints
};

// The brand colour and its tints: purple.
inline bool is_brand(const ::ql::test::Rgb& p) { return p.b > 90 && p.b > p.r + 30 && p.b > p.g + 60; }

// A screenshot of the window's area of the screen.
inline Shot screenshot(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& w) {
  const ::ql::test::ColourCensus census = ::ql::test::colour_census(x.grab(w), is_brand);
  return Shot{.pixels = census.pixels, .differing = census.pixels - census.most_common, .brand = census.accepted};
}

// Polls `done` every 200 ms until it holds or `timeout` passes.
template <typename Done>
inline bool poll_until(std::chrono::milliseconds timeout, Done done) {
  for (auto give_up = std::chrono::steady_clock::now() + timeout;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(200ms);
  }
}

// Clicks the tray menu's item `label`. The menu may be rebuilt under the
// click (the relabel after a window or recording change), so a click that
// missed its item is tried again for up to 30 s.
inline ::testing::AssertionResult choose_tray_item(::ql::test::DesktopSession& desktop, const ::ql::test::TrayItem& item,
                                                   const std::string& label) {
  auto clicked = desktop.click_tray_menu_item(item, label);
  for (auto give_up = std::chrono::steady_clock::now() + 30s; !clicked && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(200ms);
    clicked = desktop.click_tray_menu_item(item, label);
  }
  if (!clicked) return ::testing::AssertionFailure() << label << ": " << clicked.error().message;
  return ::testing::AssertionSuccess();
}

// The program, started on the private desktop, has said it is ready.
inline ::testing::AssertionResult program_ready(::ql::test::ProgramProcess& program) {
  if (!program.started()) return ::testing::AssertionFailure() << "the program did not start";
  if (!program.wait_for_line("[host] ready", 120s)) return ::testing::AssertionFailure() << joined(program.lines());
  return ::testing::AssertionSuccess();
}

// SIGTERM ends the program with 0 after the host's last line, and nothing
// complained on the way.
inline void expect_clean_exit(::ql::test::ProgramProcess& program) {
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  program.wait_for_line("[host] exit", 5s);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

// The window's picture once it has stopped changing (WebKit paints in steps).
inline ::ql::test::ScreenImage settled(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& w) {
  ::ql::test::ScreenImage last = x.grab(w);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(250ms);
    x.raise(w);
    ::ql::test::ScreenImage now = x.grab(w);
    if (now.pixels == last.pixels) return now;
    last = std::move(now);
  }
  return last;
}

// Waits until the picture differs from `before`, then until it settles.
inline ::ql::test::ScreenImage changed_from(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& w, const ::ql::test::ScreenImage& before) {
  poll_until(60s, [&] {
    x.raise(w);
    return x.grab(w).pixels != before.pixels;
  });
  return settled(x, w);
}

// The same, and a check that the picture changed at all: a step whose
// click changes nothing fails (without ending the test).
inline ::ql::test::ScreenImage expect_changed_from(::ql::test::XDesktop& x, const ::ql::test::ScreenWindow& w,
                                             const ::ql::test::ScreenImage& before) {
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(w);
    return x.grab(w).pixels != before.pixels;
  })) << "the click changed nothing on screen";
  return settled(x, w);
}

// Presses and lets go of `key`.
inline void press_key(::ql::test::XDesktop& x, const char* key) {
  x.key(key, true);
  x.key(key, false);
}

// Types `text` key by key (letters and blanks).
inline void type_text(::ql::test::XDesktop& x, std::string_view text) {
  for (char c : text) {
    const std::string keysym = c == ' ' ? "space" : std::string(1, c);
    x.key(keysym.c_str(), true);
    x.key(keysym.c_str(), false);
    std::this_thread::sleep_for(30ms);
  }
}

// Presses `key` while `modifier` is held.
inline void chord(::ql::test::XDesktop& x, const char* modifier, const char* key) {
  x.key(modifier, true);
  x.key(key, true);
  x.key(key, false);
  x.key(modifier, false);
}

inline std::filesystem::path screenshot_path(const std::string& name) {
  return std::filesystem::path(::ql::test::beside_test_program(QL_SCREENSHOT_DIR)) / name;
}

}  // namespace ql::program
