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

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording_queries.hpp"
#include "desktop_session.hpp"
#include "floating_bar_pixels.hpp"
#include "page_text.hpp"
#include "program_process.hpp"
#include "setup_window_spots.hpp"
#include "sound_machine.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"
#include "windowed_program.hpp"
#include "x_desktop.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

// The program's web processes: its WebKitWebProcess children.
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

// The last lines of the program's log file: what a start that went wrong
// was doing.
std::string log_tail(const std::filesystem::path& log, std::size_t count = 80) {
  std::istringstream in(read_file(log).value_or(""));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t from = lines.size() > count ? lines.size() - count : 0;
  return joined(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()));
}

// A first start on a fresh machine without a tray: the dashboard opens
// with something drawn in it, beside the floating bar and the set-up
// window; each carries the program's class and icon; only the windows in
// use have a web view; the terminal shows no events and no complaint;
// SIGTERM ends it with 0.
TEST_F(ProgramWindowsTest, AFirstStartOpensTheDashboardWithTheProgramsIdentity) {
  const auto texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());

  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto dashboard = x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s);
  ASSERT_TRUE(dashboard) << "no dashboard window was mapped";
  auto bar = x.wait_for_window(is_bar_window, 60s);
  ASSERT_TRUE(bar) << "no floating bar was mapped";
  // Onboarding is not complete: the bar's page opens the set-up window,
  // which shows itself once its page is ready (or at the latest 1.5 s
  // after it was made).
  auto setup = x.wait_for_window(kSetupWidth, kSetupHeight, 120s);
  ASSERT_TRUE(setup) << "no set-up window was mapped";
  for (const auto* w : {&*dashboard, &*bar, &*setup}) {
    EXPECT_EQ(w->res_name, "com.quillory.recorder");
    EXPECT_EQ(w->res_class, "com.quillory.recorder");
    EXPECT_TRUE(w->has_icon) << "window " << w->width << "x" << w->height << " has no icon";
  }
  // The page has drawn more than a background.
  Shot shot;
  for (auto give_up = std::chrono::steady_clock::now() + 60s;
       shot.differing < 50 && std::chrono::steady_clock::now() < give_up;) {
    shot = screenshot(x, *dashboard);
    if (shot.differing < 50) std::this_thread::sleep_for(200ms);
  }
  EXPECT_GE(shot.differing, 50u) << "the dashboard shows only its background";
  EXPECT_TRUE(page_shows(texts, "setup", {"One app. Three tools."}));
  EXPECT_TRUE(save_png(settled(x, *setup), screenshot_path("setup-window-first-start.png")));
  // "main", "dashboard" and "setup" ("dictation" is made when first asked
  // for): the program's own pages, all in one web process.
  EXPECT_EQ(web_processes_of(program.pid()), 1);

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

// As a script would run it under xvfb-run on a machine without a session
// bus, with both of the program's own files damaged: they are kept aside,
// and the leak check at exit finds nothing of the toolkit's failed start.
TEST_F(ProgramWindowsTest, TheSmokeCheckWithoutASessionBusKeepsDamagedFilesAsideAndEndsHealthy) {
  test::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.start(kScreenWidth, kScreenHeight));
  env.set("DISPLAY", xvfb.display_name());
  env.unset("DBUS_SESSION_BUS_ADDRESS");
  env.unset("NO_AT_BRIDGE");
  std::filesystem::create_directories(home.app_data());
  std::string nested;
  for (int i = 0; i < 20'000; ++i) nested += "{\"a\":";
  nested += "1" + std::string(20'000, '}');
  std::ofstream(home.app_data() / "settings.json") << nested;
  std::ofstream(home.app_data() / "startup_health.json") << R"({"state": {"startupInProgress": tru)";

  test::ProgramProcess program({"--smoke-check"}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_exit(150s), 0) << joined(program.lines());
  for (const auto& line : program.lines()) {
    EXPECT_EQ(line.find("ERROR: LeakSanitizer"), std::string::npos) << joined(program.lines());
    EXPECT_EQ(line.find("ERROR: AddressSanitizer"), std::string::npos) << line;
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home.app_data()))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos)
      kept.push_back(entry.path().filename().string().substr(0, entry.path().filename().string().find(".damaged-")));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"settings.json", "startup_health.json"}));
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
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto card = x.wait_for_window(373, 300, 120s);
  ASSERT_TRUE(card) << "main never took the recovery card's size";
  EXPECT_EQ(card->x, (kScreenWidth - 373 + 1) / 2);
  EXPECT_EQ(card->y, 60);
  // Both buttons are drawn: the install button in the brand colour.
  Shot shot;
  for (auto give_up = std::chrono::steady_clock::now() + 60s;
       shot.brand < 200 && std::chrono::steady_clock::now() < give_up;) {
    shot = screenshot(x, *card);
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
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  EXPECT_EQ(desktop.tray_property(*item, "IconName").value_or("?"), "com.quillory.recorder");
  // A host looks the name up in its own icon theme, which need not hold
  // the program's data folder: the item names the folder its picture is in.
  const std::filesystem::path theme_path = desktop.tray_property(*item, "IconThemePath").value_or("");
  ASSERT_TRUE(theme_path.is_absolute()) << "the item names no icon theme path: " << theme_path;
  auto picture = read_file(theme_path / "com.quillory.recorder.png");
  ASSERT_TRUE(picture) << "no picture of the icon in " << theme_path;
  EXPECT_TRUE(picture->starts_with("\x89PNG\r\n")) << "the icon's picture is not a PNG";
  auto labels = desktop.tray_menu_labels(*item);
  ASSERT_TRUE(labels) << labels.error().message;
  ASSERT_FALSE(labels->empty());
  EXPECT_EQ(labels->front(), "Show dashboard");
  EXPECT_EQ(labels->back(), "Quit Completely");

  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  ASSERT_TRUE(x.wait_for_window(is_bar_window, 120s)) << "no floating bar was mapped";
  EXPECT_EQ(web_processes_of(program.pid()), 1) << "only the bar's web view exists until a window is asked for";

  ASSERT_TRUE(desktop.middle_click_tray_icon(*item));
  EXPECT_TRUE(x.wait_for_window(kDashboardWidth, kDashboardHeight, 120s)) << "the middle click did not open the dashboard";

  // "Hide Dozovoza" hides the bar and rebuilds the menu with new labels.
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Hide Dozovoza"));
  for (auto give_up = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < give_up;) {
    bool bar_mapped = false;
    for (const auto& w : x.program_windows()) bar_mapped = bar_mapped || is_bar_window(w);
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

// The tray icon is there at every start, and with it the way to quit: 20
// starts in a row, each registering its icon with the desktop's tray and
// ending through its "Quit Completely".
TEST_F(ProgramWindowsTest, TheTrayIconRegistersAtEveryStart) {
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  // The log is where the tray says what it did: a start whose icon never
  // registers shows its tray lines.
  const auto log = finish_onboarding_keeping_the_log();
  const auto tray_lines = [&] {
    std::istringstream in(read_file(log).value_or(""));
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find("[Tray]") != std::string::npos) out += line + "\n";
    return out;
  };
  int registered = 0;
  for (int start = 1; start <= 20; ++start) {
    const std::size_t earlier = desktop.tray_items_registered();
    test::ProgramProcess program({"--minimized"}, /*headless=*/false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
    auto item = desktop.wait_for_tray_item(60s, earlier);
    EXPECT_TRUE(item) << "start " << start << ": the tray icon never registered\n"
                      << joined(program.lines()) << "\nthe log's tray lines:\n" << tray_lines();
    if (!item) continue;
    ++registered;
    auto quit = desktop.click_tray_menu_item(*item, "Quit Completely");
    for (auto give_up = std::chrono::steady_clock::now() + 60s; !quit && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(200ms);
      quit = desktop.click_tray_menu_item(*item, "Quit Completely");
    }
    EXPECT_TRUE(quit) << "start " << start << ": " << quit.error().message;
    EXPECT_EQ(program.wait_exit(60s), 0) << "start " << start << "\n"
                                         << joined(program.lines()) << "\nthe log's end:\n" << log_tail(log);
    program.wait_for_line("[host] exit", 5s);
    EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << "start " << start;
  }
  EXPECT_EQ(registered, 20);
}

// A tray that never saw the icon's registration does not leave the program
// without one: the program finds its icon missing from the tray's items and
// tells the tray of it; a tray that lost that too gets a new icon.
TEST_F(ProgramWindowsTest, AnIconTheTrayNeverListedIsRegisteredAgain) {
  struct Case {
    int lost_asks;
    const char* mended_by;
  };
  const Case cases[] = {
      {1, "Registering the tray icon's item /org/ayatana/NotificationItem/main_tray with the desktop's tray"},
      {2, "The tray icon is not registered with the desktop's tray; creating it again"},
  };
  ASSERT_TRUE(start_desktop(/*tray=*/true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mended_by);
    const std::size_t earlier = desktop.tray_items_registered();
    desktop.lose_tray_registrations(c.lost_asks);
    // The log is where the tray says what it did.
    const auto log = finish_onboarding_keeping_the_log();
    std::filesystem::remove(log);
    test::ProgramProcess program({"--minimized"}, /*headless=*/false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());
    auto item = desktop.wait_for_tray_item(60s, earlier);
    ASSERT_TRUE(item) << "the lost icon was never registered again\n" << joined(program.lines());
    EXPECT_TRUE(poll_until(60s, [&] {
      return read_file(log).value_or("").find("Tray icon registered with the desktop's tray") != std::string::npos;
    }));
    EXPECT_NE(read_file(log).value_or("").find(c.mended_by), std::string::npos)
        << read_file(log).value_or("(no log at " + log.string() + ")");
    auto quit = desktop.click_tray_menu_item(*item, "Quit Completely");
    for (auto give_up = std::chrono::steady_clock::now() + 60s; !quit && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(200ms);
      quit = desktop.click_tray_menu_item(*item, "Quit Completely");
    }
    ASSERT_TRUE(quit) << quit.error().message;
    EXPECT_EQ(program.wait_exit(60s), 0);
  }
}

TEST_F(ProgramWindowsTest, AFirstStartRecordsThroughTheFloatingBarsButtons) {
  test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  // A recording that the bar never shows says in the log how its start went.
  const auto log = finish_onboarding_keeping_the_log();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());

  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The vertical bar has asked for a window that fits it, at least 320 tall.
  auto bar = x.wait_for_window(is_vertical_bar_window, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size";
  // The dashboard of a first start opens at the same place; the bar is
  // always on top, which a window manager would see to.
  const auto look = [&] {
    x.raise(*bar);
    return x.grab(*bar);
  };

  // On a first start: the badge, "Dictate" and the record button, in a column.
  test::ScreenImage shot;
  BarSpot badge, record;
  ASSERT_TRUE(poll_until(120s, [&] {
    shot = look();
    badge = bar_spot(shot, bar_badge_purple);
    record = bar_spot(shot, bar_record_red);
    return badge.count >= 300 && record.count >= 50;
  })) << "the bar never drew its badge and record button";
  EXPECT_TRUE(save_png(shot, screenshot_path("floating-bar-window-first-start.png")));
  EXPECT_LT(badge.bottom + 30, record.top) << "the dictate button sits between the badge and the record button";
  EXPECT_GE(bar_spot(shot.rows(badge.bottom + 2, record.top - 2), bar_icon_white).count, 20u)
      << "the dictate button's microphone is drawn";

  // Record, with the mouse; the pointer stays over the bar, which then
  // shows its hover-only stop and pause buttons. Between the meter and the
  // stop button comes the elapsed time, once the core has first reported it.
  ASSERT_TRUE(x.click_on(*bar, bar->x + record.centre_x(), bar->y + record.centre_y()))
      << "the bar never took the pointer over its record button";
  BarSpot mic;
  std::optional<std::pair<int, int>> stop;
  const auto elapsed_band = [&](const test::ScreenImage& image) {
    return image.rows(mic.bottom + 1, static_cast<unsigned>(std::max(0, stop->second - 15)));
  };
  ASSERT_TRUE(poll_until(120s, [&] {
    shot = look();
    mic = bar_spot(shot, bar_mic_meter);
    stop = bar_stop_square(shot);
    return mic.height() >= 6 && stop && stop->second - 15 > static_cast<int>(mic.bottom) + 1 &&
           bar_spot(shot, bar_record_red).count == 0 && bar_spot(elapsed_band(shot), bar_text).count >= 10;
  })) << "the bar never showed a recording that hears the microphone, with its elapsed time (its last picture: "
      << (save_png(shot, screenshot_path("floating-bar-window-never-recording.png")) ? "saved" : "not saved")
      << "; meter " << mic.height() << " px tall, " << (stop ? "a" : "no") << " stop button)\n"
      << joined(program.lines()) << "\nthe log's end:\n" << log_tail(log);
  EXPECT_TRUE(save_png(shot, screenshot_path("floating-bar-window-recording.png")));

  // No speech model is installed: the live transcript fails, which the
  // badge shows in place, for as long as the recording runs.
  EXPECT_TRUE(poll_until(120s, [&] {
    shot = look();
    return bar_spot(shot, bar_warning_amber).count >= 10;
  })) << "the bar never showed that the live transcript failed";
  EXPECT_TRUE(save_png(shot, screenshot_path("floating-bar-window-no-live-transcript.png")));
  EXPECT_EQ(bar_stop_square(shot), stop) << "the warning moved the stop button";

  // The elapsed time changes as the seconds pass.
  const test::ScreenImage elapsed = elapsed_band(shot);
  EXPECT_TRUE(poll_until(60s, [&] { return elapsed_band(look()).pixels != elapsed.pixels; }))
      << "the elapsed time does not tick";

  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(60s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(recordings, ec), std::filesystem::directory_iterator());
    return folders.size() == 1;
  })) << "one recording's folder is made";

  // Stop, with the mouse: the bar is back to its record button, and the
  // recording's audio is complete.
  x.click(bar->x + stop->first, bar->y + stop->second);
  ASSERT_TRUE(poll_until(120s, [&] {
    shot = look();
    return bar_spot(shot, bar_record_red).count >= 50;
  })) << "the bar never returned to its record button";
  EXPECT_TRUE(save_png(shot, screenshot_path("floating-bar-window-stopped.png")));
  nlohmann::json capture;
  EXPECT_TRUE(poll_until(60s, [&] {
    capture = nlohmann::json::parse(read_file(folders[0] / "capture_audio.json").value_or("{}"), nullptr, false);
    return capture.is_object() && capture.value("complete", false);
  })) << capture.dump();
  EXPECT_GE(capture.value("samples", 0u), 48'000u) << capture.dump();
  // The microphone's tone, after the microphone's gain of 3, from the
  // microphone's first sound on: a test sound server's new capture stream
  // may deliver its first audio a second or more after the recording began,
  // which on a short recording is most of it.
  const auto audio = test::decode_mono_wav(folders[0] / "mixed_audio_f32.wav");
  const auto heard = std::find_if(audio.begin(), audio.end(), [](float x) { return std::abs(x) > 1e-4f; });
  const auto from_first_sound = std::span<const float>(audio).subspan(static_cast<std::size_t>(heard - audio.begin()));
  EXPECT_GE(from_first_sound.size(), 24'000u) << "under half a second of the microphone was recorded";
  EXPECT_NEAR(test::typical_tone_amplitude(from_first_sound, test::kMicToneHz), 3 * test::kMicToneAmplitude, 0.03)
      << audio.size() << " samples; capture " << capture.dump();

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  program.wait_for_line("[host] exit", 5s);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());

  // The library holds it as a finished manual audio recording.
  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  auto row = runtime.block_on(db::get_recording(*opened, folders[0].filename().string()), 30s);
  ASSERT_TRUE(row) << row.error().message;
  ASSERT_TRUE(row->has_value()) << "no library row for " << folders[0];
  EXPECT_EQ((*row)->recording_origin, "manual");
  EXPECT_EQ((*row)->capture_mode, "audio");
  EXPECT_TRUE((*row)->record_end.has_value());
}

// The dictation hot-key held on the keyboard (the left Alt key, the default)
// records a snippet from the microphone; its release ends it, the core
// transcribes it with a local Whisper model, the dictation window shows the
// result and the library keeps the text as the snippet's notes. The clean-up
// and the paste (nothing to paste into on this desktop) may fail: the raw
// text is still kept.
TEST_F(ProgramWindowsTest, AHeldHotKeyDictatesASnippetIntoTheLibrary) {
  test::SoundMachine sound;
  if (auto started = sound.start(/*output_tone=*/false); !started)
    GTEST_SKIP() << "no private PulseAudio: " << started.error().message;
  env.set("PULSE_SERVER", sound.address());
  const std::string words = "send the draft today";
  std::filesystem::create_directories(home.app_data() / "models");
  ASSERT_EQ(test::PulseServer::run_program({test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH),
                                            (home.app_data() / "models" / "ggml-tiny.en.bin").string(),
                                            "--english-only", "--words", words}),
            0);
  ASSERT_TRUE(start_desktop(/*tray=*/false));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  test::XDesktop x(desktop.display());
  // The main window's page, which listens for the hot-key, is drawn.
  ASSERT_TRUE(started_with_its_bar_drawn(program, x));

  // Hold the key until the dictation window listens at its active size
  // and a second and a half has passed. The press arms the instant
  // microphone, which loads the speech model while the key is held: the
  // snippet exists once the key is released.
  const auto window = hold_dictation_key(x);
  ASSERT_TRUE(window) << "the dictation window never came up at its active size\n" << joined(program.lines());
  const std::filesystem::path recordings = home.app_data() / "recordings";
  std::vector<std::filesystem::path> folders;
  ASSERT_TRUE(poll_until(120s, [&] {
    std::error_code ec;
    folders.assign(std::filesystem::directory_iterator(recordings, ec), std::filesystem::directory_iterator());
    return folders.size() == 1;
  })) << "the held hot-key made no snippet\n"
      << joined(program.lines());
  const std::string id = folders[0].filename().string();
  EXPECT_TRUE(id.starts_with("snippet_")) << id;

  Runtime runtime{RuntimeOptions{1, 1}};
  auto opened = runtime.block_on(db::open_database_in(runtime, home.app_data()), 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  std::optional<db::Recording> row;
  EXPECT_TRUE(poll_until(120s, [&] {
    auto got = runtime.block_on(db::get_recording(*opened, id), 30s);
    if (got && *got) row = **got;
    return row && row->notes == words;
  })) << "the snippet's notes: " << (row ? row->notes : std::string("(no row)"));
  // The core places the window again after each resize, bottom centre: the
  // grown window stays on the screen.
  auto placed = x.wait_for_window(
      [&](const test::ScreenWindow& w) {
        return w.id == window->id && w.y + static_cast<int>(w.height) <= kScreenHeight;
      },
      30s);
  ASSERT_TRUE(placed) << "the grown dictation window reaches below the screen (or went away)";
  // The result shows for two seconds or more, then the window hides: the
  // last picture taken before it went is the result.
  test::ScreenImage shot;
  EXPECT_TRUE(poll_until(60s, [&] {
    const auto now = x.program_windows();
    if (std::ranges::none_of(now, [&](const test::ScreenWindow& w) { return w.id == placed->id; })) return true;
    x.raise(*placed);
    if (auto grabbed = x.grab(*placed); !grabbed.empty()) shot = std::move(grabbed);
    return false;
  })) << "the dictation window never hid after its result";
  EXPECT_TRUE(save_png(shot, screenshot_path("dictation-window-hotkey-done.png")));
  EXPECT_EQ(bar_spot(shot, bar_mic_meter).count, 0u) << "the last look was still the listening one";
  ASSERT_TRUE(row);
  EXPECT_EQ(row->kind, "snippet");
  // Dictated on the instant microphone, its speech model loaded while the
  // key was held.
  EXPECT_EQ(row->recording_origin, "notchbar-warm");
  EXPECT_EQ(row->transcript.value_or(""), words);
  const auto lines = program.lines();
  EXPECT_TRUE(std::ranges::none_of(lines, [](const std::string& l) { return l.contains("Loading the Whisper model ahead failed"); }));

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(60s), 0);
  program.wait_for_line("[host] exit", 5s);
  EXPECT_EQ(complaints(program.lines()), std::vector<std::string>{}) << joined(program.lines());
}

// Within `slack` pixels: a window manager may keep a border of a pixel or
// two around a window without a title bar.
bool near(int seen, int expected, int slack = 2) { return std::abs(seen - expected) <= slack; }

// On a desktop as a user has it, with a window manager and a panel along
// the bottom: the floating bar sits at the right edge of the work area,
// centred in it; the tray's "Dictation Bar" brings up the dictation bar,
// 340 x 150 without a title bar at the bottom centre of the work area;
// both bars let clicks through where they paint nothing while the pointer
// is away, the floating bar taking it again over its capsule; and the bar
// follows the mouse when dragged by its body (through the window manager,
// without the Alt key). The screen is saved in the build folder.
TEST_F(ProgramWindowsTest, WithAWindowManagerTheBarsSitInTheWorkAreaAndTheBarDrags) {
  const auto texts = record_page_texts();
  constexpr int kPanel = 40;
  const int work_height = kScreenHeight - kPanel;
  if (auto started = desktop.start(kScreenWidth, kScreenHeight, /*tray=*/true, /*window_manager=*/true); !started)
    GTEST_SKIP() << "no private desktop with a window manager: " << started.error().message;
  for (const auto& [name, value] : desktop.env()) env.set(name, value);
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // Mapped again every 10 s: a window manager that is still settling on a
  // loaded machine can pass over the first map.
  bool reserved = false;
  for (int attempt = 0; attempt < 6 && !reserved; ++attempt) {
    x.add_bottom_panel(kPanel);
    reserved = poll_until(10s, [&] {
      auto area = x.work_area();
      return area && (*area)[3] == work_height;
    });
  }
  ASSERT_TRUE(reserved) << "the window manager never left the panel out of its work area";
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}}, {"auto_launch_default_applied_v1", true}});
  test::ProgramProcess program({"--minimized"}, /*headless=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_line("[host] ready", 120s)) << joined(program.lines());

  // The vertical bar, placed by what it paints: its painted capsule (12 in
  // from the window's edges) 32 from the work area's right edge, centred.
  auto bar = x.wait_for_window(
      [&](const test::ScreenWindow& w) {
        return is_vertical_bar_window(w) && near(w.x + static_cast<int>(w.width) - 12 + 32, kScreenWidth, 3);
      },
      120s);
  ASSERT_TRUE(bar) << "the bar never came to the right edge of the work area";
  EXPECT_FALSE(x.framed(*bar)) << "the bar has no title bar";
  // Its capsule, drawn on the see-through window: centred in the work area
  // (the pill's rounded ends fade into the black of a desktop without a
  // compositor over their outermost rows: a few pixels of slack).
  test::ScreenImage shot;
  BarSpot capsule, badge;
  ASSERT_TRUE(poll_until(60s, [&] {
    shot = x.grab(*bar);
    capsule = bar_spot(shot, [](const test::Rgb& p) { return p.r + p.g + p.b > 30; });
    badge = bar_spot(shot, bar_badge_purple);
    return badge.count >= 100 && bar_spot(shot, bar_record_red).count >= 50 && capsule.count >= 1000;
  })) << "the bar never drew its capsule";
  EXPECT_TRUE(near(bar->y + capsule.centre_y(), work_height / 2, 5))
      << "capsule rows " << capsule.top << ".." << capsule.bottom << " in a window at " << bar->y;

  // Clicks on the see-through margin reach what lies below, and clicks on
  // the capsule reach the bar, wherever the pointer was before: with the
  // pointer away and over the capsule alike.
  const int grab_x = bar->x + static_cast<int>(badge.left) + 3;
  const int grab_y = bar->y + badge.centre_y();
  for (const auto& [px, py] : {std::pair{10, 10}, std::pair{grab_x, grab_y}}) {
    x.move_pointer(px, py);
    EXPECT_TRUE(poll_until(30s, [&] {
      return x.takes_pointer_at(*bar, badge.centre_x(), badge.centre_y()) && !x.takes_pointer_at(*bar, 2, badge.centre_y()) &&
             !x.takes_pointer_at(*bar, badge.centre_x(), static_cast<int>(bar->height) - 4);
    })) << "with the pointer at " << px << "," << py << ", the bar takes presses on its margin or none on its capsule";
  }

  // The dictation bar from the tray.
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "the program's tray icon never registered\n" << joined(program.lines());
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Dictation Bar"));
  auto dictation = x.wait_for_window(340, 150, 120s);
  ASSERT_TRUE(dictation) << "no 340 x 150 dictation bar";
  EXPECT_FALSE(x.framed(*dictation)) << "the dictation bar has no title bar";
  EXPECT_TRUE(near(dictation->x, (kScreenWidth - 340) / 2)) << dictation->x;
  EXPECT_TRUE(near(dictation->y, work_height - 4 - 150)) << dictation->y;
  // Its page has drawn the dictation view, and its picture has come to rest.
  EXPECT_TRUE(page_in_view(texts, "dictation", "Dictation"));
  settled(x, *dictation);
  EXPECT_TRUE(save_png(x.grab(test::ScreenWindow{.x = 0, .y = 0, .width = kScreenWidth, .height = kScreenHeight}),
                       screenshot_path("window-manager-desktop.png")));

  // Away from it, the dictation bar lets clicks through too.
  x.move_pointer(10, 10);
  EXPECT_TRUE(poll_until(30s, [&] { return !x.takes_pointer(*dictation); }))
      << "the dictation bar catches a pointer far away";

  // Dragged by the badge's rim (the capsule's surface, not a button or an
  // icon): the window follows.
  x.drag(grab_x, grab_y, grab_x - 300, grab_y + 120);
  auto moved = x.wait_for_window(
      [&](const test::ScreenWindow& w) {
        return w.id == bar->id && near(w.x, bar->x - 300, 8) && near(w.y, bar->y + 120, 8);
      },
      30s);
  EXPECT_TRUE(moved) << "the bar did not follow the drag\n" << joined(program.lines());
  EXPECT_TRUE(save_png(x.grab(test::ScreenWindow{.x = 0, .y = 0, .width = kScreenWidth, .height = kScreenHeight}),
                       screenshot_path("window-manager-dragged.png")));

  program.signal(SIGTERM);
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
