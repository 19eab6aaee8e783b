// The windows a flow opens for the user, on a private desktop with a real
// window manager (openbox): they come up in front of the dashboard with the
// focus, as the manager reports it (_NET_ACTIVE_WINDOW and its stacking),
// never raised by the test itself. Each is saved as PNG for a person to
// look at.

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "floating_bar_pixels.hpp"
#include "page_text.hpp"
#include "program_web_processes.hpp"
#include "support/child_process.hpp"
#include "windowed_program.hpp"

namespace ql::program {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kFlowSetupWidth = 620;
constexpr unsigned kFlowSetupHeight = 780;

// By their widths: a window manager may shorten a window that, with its
// title bar, would not fit the work area.
bool is_setup_window(const test::ScreenWindow& w) { return w.width == kFlowSetupWidth && w.height >= kFlowSetupHeight - 60; }
bool is_dashboard_window(const test::ScreenWindow& w) {
  return w.width == static_cast<unsigned>(kDashboardWidth) && w.height >= static_cast<unsigned>(kDashboardHeight) - 60;
}

bool any_of_lines(const std::vector<std::string>& lines, const std::string& needle) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

// Where `wanted` is in the manager's stacking (topmost last), or -1.
int stacking_place(const std::vector<test::ScreenWindow>& windows, bool (*wanted)(const test::ScreenWindow&)) {
  auto it = std::ranges::find_if(windows, wanted);
  return it == windows.end() ? -1 : static_cast<int>(it - windows.begin());
}

// Whether the process started with our pages' allocator settings in its
// environment (the C library may cut its own settings' text after the
// first one, so only the first is looked for).
bool flow_started_with_pages_allocator(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
  std::string text(1, '\0');
  text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return text.find(std::string(1, '\0') + "GLIBC_TUNABLES=glibc.malloc.arena_max=") != std::string::npos;
}

// Whether the process loaded the pages' web-process extension.
bool flow_loaded_pages_extension(pid_t pid) { return process_maps(pid, "/web-extensions/libql-pages.so"); }

std::string flow_pids_text(const std::vector<pid_t>& pids) {
  std::string out;
  for (pid_t p : pids) out += std::to_string(p) + " ";
  return out;
}

// At a first start the dashboard opens and, half a second later, the
// first-run setup: the setup is the one in front, with the focus, without
// anyone clicking or raising it.
TEST_F(ProgramWindowsTest, TheFirstRunSetupComesUpInFrontOfTheDashboardWithTheFocus) {
  ASSERT_TRUE(start_desktop(/*tray=*/true, /*window_manager=*/true));
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto setup = x.wait_for_window(is_setup_window, 120s);
  ASSERT_TRUE(setup) << "the setup window never came up at a first start\n" << joined(program.lines());
  ASSERT_TRUE(x.wait_for_window(is_dashboard_window, 120s)) << "no dashboard at a first start";

  // Both pages draw and show their windows in their own time: the setup
  // must be in front once everything has come up, and stay there. It
  // counts once it was seen in front with the focus for three seconds in a
  // row, after both pages have drawn.
  ASSERT_TRUE(poll_until(120s, [&] { return screenshot(x, *setup).differing > 20'000; }))
      << "the setup window stayed empty\n" << joined(program.lines());
  std::vector<test::ScreenWindow> stacking;
  std::optional<unsigned long> active;
  int in_front_for = 0;
  const bool in_front = poll_until(60s, [&] {
    stacking = x.program_windows();
    active = x.active_window();
    const int setup_place = stacking_place(stacking, is_setup_window);
    const int dashboard_place = stacking_place(stacking, is_dashboard_window);
    const bool now = setup_place > dashboard_place && dashboard_place >= 0 && active == setup->id;
    in_front_for = now ? in_front_for + 1 : 0;
    return in_front_for >= 15;
  });
  std::string seen;
  for (const auto& w : stacking) seen += std::to_string(w.width) + "x" + std::to_string(w.height) + " ";
  EXPECT_TRUE(in_front) << "stacking, bottom to top: " << seen << "; active window " << active.value_or(0)
                        << ", setup " << setup->id << "\n"
                        << joined(program.lines());
  // What a user sees there, with nothing raised by hand.
  EXPECT_TRUE(save_png(x.grab(*setup), screenshot_path("flow-setup-in-front.png")));
  expect_clean_exit(program);
}

// Texts that belong to other platforms, or that hand the user a library's
// words or a command's name instead of the program's own.
constexpr const char* kWordsNotForThisUser[] = {
    "error sending request for url", "Could not fetch a valid release JSON", "is not available yet",
    "Install the app to enable updates", "\u2192 AI Engines", "medium-sized variant",
    "Allow Screenshots", "hotkey=option", "notch", "App-based detection", "macOS only", "hwnd=",
    "Failed to send feedback. Please try again."};

// A window of the program's that is neither the dashboard nor the bar: a
// dialog the shell opened.
bool is_chooser_window(const test::ScreenWindow& w) {
  return !is_dashboard_window(w) && !is_bar_window(w) && w.width >= 400 && w.height >= 300;
}

// The settings' search field, above their sidebar.
constexpr int kSettingsSearchX = 114;
constexpr int kSettingsSearchY = 103;
// The Whisper models' Import button once the search has gone to them.
constexpr int kImportX = 866;
constexpr int kImportY = 133;

// The centre of the lowest row of brand-coloured pixels in `image` and the
// rows just above it: a dialog's main button, drawn in the brand colour
// under its other controls. nullopt when nothing is brand-coloured.
std::optional<std::pair<int, int>> lowest_brand_spot(const test::ScreenImage& image) {
  int bottom = -1;
  for (unsigned py = 0; py < image.height; ++py)
    for (unsigned px = 0; px < image.width; ++px)
      if (is_brand(image.at(px, py))) bottom = static_cast<int>(py);
  if (bottom < 0) return std::nullopt;
  long sum_x = 0, sum_y = 0, n = 0;
  for (int py = std::max(0, bottom - 20); py <= bottom; ++py)
    for (unsigned px = 0; px < image.width; ++px)
      if (is_brand(image.at(px, static_cast<unsigned>(py)))) sum_x += px, sum_y += py, ++n;
  return std::pair{static_cast<int>(sum_x / n), static_cast<int>(sum_y / n)};
}

// The whole screen, as a window, for a picture of what a user sees.
test::ScreenWindow whole_screen() {
  return test::ScreenWindow{.width = static_cast<unsigned>(kScreenWidth), .height = static_cast<unsigned>(kScreenHeight)};
}

// Each settings tab a new user opens on Linux, read as text in the
// program's own web view: none says what only another platform does, and
// none shows a library's raw error or a command's name. Then the Whisper
// model import of AI & Models, as a user imports a file: the shell opens
// GTK's own file chooser (no desktop portal runs on this bus) in the
// Downloads folder, the model is chosen there, and the import dialog shows
// its path and imports it.
TEST_F(ProgramWindowsTest, TheSettingsTabsSayNothingThatIsNotSoOnLinuxAndAModelFileComesFromGtksChooser) {
  const auto texts = record_page_texts();
  // A made-up Whisper model where a user keeps a downloaded one: the
  // desktop's Downloads folder.
  const auto model = home.root() / "Downloads" / "ggml-chosen_base.bin";
  std::filesystem::create_directories(model.parent_path());
  std::filesystem::create_directories(home.config_home());
  std::ofstream(home.config_home() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  ASSERT_EQ(test::wait_program(test::spawn_program(
                {test::beside_test_program(QL_WHISPER_MODEL_GEN_PATH), model.string(), "--size", "tiny"}, {}, nullptr)),
            0);
  ASSERT_TRUE(start_desktop(/*tray=*/true, /*window_manager=*/true));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "no tray icon\n" << joined(program.lines());
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Settings"));
  auto dashboard = x.wait_for_window(is_dashboard_window, 120s);
  ASSERT_TRUE(dashboard) << "the tray's Settings did not open the dashboard\n" << joined(program.lines());

  // The sidebar's rows, one every 34 pixels from General's, with a word
  // each tab's page shows once it is there.
  constexpr int kSidebarX = 80;
  const struct {
    int y;
    const char* shows;
  } tabs[] = {{141, "General"}, {175, "Dictation"}, {243, "Integrations"}, {277, "AI & Models"}, {379, "About"}};
  ASSERT_TRUE(settings_sidebar_drawn(x, *dashboard, texts, "About"));
  std::string before;
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.shows);
    x.raise(*dashboard);
    x.click(dashboard->x + kSidebarX, dashboard->y + tab.y);
    std::string text;
    // Drawn once the tab's word is there and the text has rested a second.
    EXPECT_TRUE(poll_until(60s, [&] {
      const std::string now = page_text_of(texts, "dashboard");
      const bool rested = now == text && now != before && now.find(tab.shows) != std::string::npos;
      text = now;
      if (!rested) std::this_thread::sleep_for(800ms);
      return rested;
    })) << "the tab never showed; its text:\n" << text;
    for (const char* words : kWordsNotForThisUser)
      EXPECT_EQ(text.find(words), std::string::npos) << "\"" << words << "\" on the page:\n" << text;
    before = text;
  }

  // The settings' search finds the Whisper models, as a user finds them
  // on the long AI & Models page: Enter goes to the first (here the only)
  // result.
  x.raise(*dashboard);
  x.click(dashboard->x + kSettingsSearchX, dashboard->y + kSettingsSearchY);
  std::this_thread::sleep_for(300ms);
  x.type("whisper offline");
  std::this_thread::sleep_for(500ms);
  x.key("Return", true);
  x.key("Return", false);
  ASSERT_TRUE(poll_until(60s, [&] {
    return page_text_of(texts, "dashboard").find("Download or import your own Whisper models") != std::string::npos;
  })) << page_text_of(texts, "dashboard");
  test::ScreenImage shot = settled(x, *dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("flow-model-import-button.png")));
  x.click(dashboard->x + kImportX, dashboard->y + kImportY);
  auto chooser = x.wait_for_window(is_chooser_window, 60s);
  if (!chooser) save_png(x.grab(whole_screen()), screenshot_path("flow-model-chooser-missing.png"));
  ASSERT_TRUE(chooser) << "no file chooser came up\n" << joined(program.lines());
  settled(x, *chooser);
  EXPECT_TRUE(save_png(x.grab(whole_screen()), screenshot_path("flow-model-chooser.png")));
  // It belongs to the window that asked for it: transient for the
  // dashboard and modal to it, above it in the stacking, and centred on it,
  // so it cannot open elsewhere or fall behind the dashboard.
  EXPECT_EQ(x.transient_for(*chooser), std::optional<unsigned long>(dashboard->id))
      << "the chooser names no parent, or another one than the dashboard " << dashboard->id;
  EXPECT_TRUE(x.modal(*chooser)) << "the chooser is not modal to the dashboard";
  {
    const auto stacked = x.program_windows();
    const auto place_of = [&](unsigned long id) {
      return std::ranges::find_if(stacked, [&](const test::ScreenWindow& w) { return w.id == id; }) - stacked.begin();
    };
    EXPECT_GT(place_of(chooser->id), place_of(dashboard->id)) << "the chooser is below the dashboard";
    const int chooser_mid_x = chooser->x + static_cast<int>(chooser->width) / 2;
    const int chooser_mid_y = chooser->y + static_cast<int>(chooser->height) / 2;
    const int dashboard_mid_x = dashboard->x + static_cast<int>(dashboard->width) / 2;
    const int dashboard_mid_y = dashboard->y + static_cast<int>(dashboard->height) / 2;
    // Within the title bar's height of the dashboard's centre: a window
    // manager centres the frame, a title bar and all.
    EXPECT_LE(std::abs(chooser_mid_x - dashboard_mid_x), 40) << chooser->x << "," << chooser->y << " " << chooser->width
                                                             << "x" << chooser->height << " over the dashboard at "
                                                             << dashboard->x << "," << dashboard->y;
    EXPECT_LE(std::abs(chooser_mid_y - dashboard_mid_y), 40) << chooser->x << "," << chooser->y << " " << chooser->width
                                                             << "x" << chooser->height << " over the dashboard at "
                                                             << dashboard->x << "," << dashboard->y;
  }
  // It opens in the Downloads folder, where the model is the only file its
  // filter shows: Down selects it in the list, and Return opens it. (Typed
  // into the location field, a path leaks GTK's own completion strings,
  // which the leak check at exit would report.)
  const auto press = [&](const char* key) {
    x.key(key, true);
    std::this_thread::sleep_for(150ms);
    x.key(key, false);
  };
  press("Down");
  settled(x, *chooser);
  EXPECT_TRUE(save_png(x.grab(whole_screen()), screenshot_path("flow-model-chooser-chosen.png")));
  press("Return");

  // The import dialog's path field shows the chosen file.
  const std::string field = "[input] \"" + model.string() + "\"";
  std::string text;
  EXPECT_TRUE(poll_until(60s, [&] {
    text = page_text_of(texts, "dashboard");
    return text.find("Import Custom Whisper Model") != std::string::npos && text.find(field) != std::string::npos;
  })) << "the import dialog did not show the chosen path; the page said:\n" << text << joined(program.lines());
  EXPECT_FALSE(x.wait_for_window(is_chooser_window, 1s)) << "the chooser stayed open";
  shot = settled(x, *dashboard);
  EXPECT_TRUE(save_png(shot, screenshot_path("flow-model-import-dialog.png")));

  // Its "Copy & Import", drawn in the brand colour below the other controls,
  // copies the file into the models folder, and the list shows the model.
  const auto import_button = lowest_brand_spot(shot);
  ASSERT_TRUE(import_button) << "no Copy & Import button drawn";
  x.click(dashboard->x + import_button->first, dashboard->y + import_button->second);
  EXPECT_TRUE(poll_until(60s, [&] {
    text = page_text_of(texts, "dashboard");
    return text.find("Import Custom Whisper Model") == std::string::npos && text.find("chosen base") != std::string::npos;
  })) << "the imported model is not listed; the page said:\n" << text << joined(program.lines());
  std::error_code ec;
  const auto copies = std::ranges::count_if(
      std::filesystem::directory_iterator(home.app_data() / "models" / "custom", ec),
      [](const auto& entry) { return entry.path().filename().string().ends_with("_ggml-chosen_base.bin"); });
  EXPECT_EQ(copies, 1) << "the model file was not copied into the models folder";
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("flow-model-imported.png")));
  expect_clean_exit(program);
}

// A second start while one runs hands over to it: a dashboard the user
// minimised comes back, in front, with the focus.
TEST_F(ProgramWindowsTest, ASecondStartBringsBackAMinimisedDashboard) {
  ASSERT_TRUE(start_desktop(/*tray=*/true, /*window_manager=*/true));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto dashboard = x.wait_for_window(is_dashboard_window, 120s);
  ASSERT_TRUE(dashboard) << "no dashboard at the start\n" << joined(program.lines());
  x.iconify(*dashboard);
  ASSERT_TRUE(poll_until(30s, [&] { return std::ranges::none_of(x.program_windows(), is_dashboard_window); }))
      << "the window manager did not minimise the dashboard";

  test::ProgramProcess second({}, /*headless=*/false);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_exit(60s), 0) << joined(second.lines());
  auto back = x.wait_for_window(is_dashboard_window, 30s);
  ASSERT_TRUE(back) << "the minimised dashboard stayed minimised\n" << joined(program.lines());
  EXPECT_TRUE(poll_until(30s, [&] { return x.active_window() == back->id; })) << "the dashboard came back without the focus";
  expect_clean_exit(program);
}

// The floating bar moves where its grip is dragged, under a real window
// manager: the pointer rests on the bar (its hover-only controls and the
// grip come up, the grip last, at the foot of the column), then the grip's
// icon is held and dragged up and to the left, and the bar's window
// follows.
TEST_F(ProgramWindowsTest, TheFloatingBarFollowsItsGripWhenDragged) {
  ASSERT_TRUE(start_desktop(/*tray=*/true, /*window_manager=*/true));
  finish_onboarding_before_start();
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  // The dashboard opens by itself once its page has drawn, and shows
  // through the bar's see-through margin: the bar's resting picture is
  // taken with it there.
  auto dashboard = x.wait_for_window(is_dashboard_window, 120s);
  ASSERT_TRUE(dashboard) << "no dashboard at the start\n" << joined(program.lines());
  (void)settled(x, *dashboard);
  auto bar = x.wait_for_window(is_vertical_bar_window, 120s);
  ASSERT_TRUE(bar) << "the bar's window never took the vertical bar's size\n" << joined(program.lines());
  // At rest once the page has drawn the whole capsule: the badge comes a
  // moment before the buttons below it on a loaded machine.
  BarSpot badge;
  BarSpot record;
  test::ScreenImage resting;
  ASSERT_TRUE(poll_until(120s, [&] {
    resting = x.grab(*bar);
    badge = bar_spot(resting, bar_badge_purple);
    record = bar_spot(resting, bar_record_red);
    return badge.count > 20 && record.count > 20;
  })) << "the bar never drew its badge and record button (badge " << badge.count << " px, record " << record.count << " px)";

  const int column = bar->x + badge.centre_x();
  x.move_pointer(column, bar->y + badge.centre_y());
  // Only the capsule's own columns count: the dashboard behind the bar's
  // see-through margin may redraw meanwhile (a loaded machine finishes its
  // first page late), and that is no hover.
  const unsigned capsule_first = badge.left > 5 ? badge.left - 5 : 0;
  const unsigned capsule_last = badge.right + 5;
  int grip_bottom = -1;
  test::ScreenImage hovered;
  // The grip is six dots: the press goes on one of them, the icon itself,
  // not the gap around it.
  BarSpot dots;
  const auto find_dots = [&](const test::ScreenImage& image) {
    dots = BarSpot{};
    for (int py = std::max(0, grip_bottom - 24); py <= grip_bottom; ++py)
      for (unsigned px = capsule_first; px <= capsule_last && px < image.width; ++px)
        if (bar_text(image.at(px, static_cast<unsigned>(py)))) {
          dots.left = std::min(dots.left, px), dots.right = std::max(dots.right, px);
          dots.top = std::min(dots.top, static_cast<unsigned>(py)), dots.bottom = std::max(dots.bottom, static_cast<unsigned>(py));
          ++dots.count;
        }
    return dots.count > 4;
  };
  const bool shown = poll_until(60s, [&] {
    const auto now = x.grab(*bar);
    const bool rested = !hovered.empty() && now.width == hovered.width && now.pixels == hovered.pixels;
    hovered = now;
    if (!rested || now.width != resting.width || now.height != resting.height) return false;
    grip_bottom = -1;
    for (unsigned py = 0; py < now.height; ++py)
      for (unsigned px = capsule_first; px <= capsule_last && px < now.width; ++px)
        if (!(now.at(px, py) == resting.at(px, py))) grip_bottom = std::max(grip_bottom, static_cast<int>(py));
    return grip_bottom > badge.centre_y() + 100 && find_dots(now);
  });
  EXPECT_TRUE(save_png(resting, screenshot_path("flow-floating-bar-resting.png")));
  if (!hovered.empty()) EXPECT_TRUE(save_png(hovered, screenshot_path("flow-floating-bar-hovered.png")));
  ASSERT_TRUE(shown) << "the bar never showed its hover-only controls with the grip's dots at their foot (changed down to row "
                     << grip_bottom << ", badge at " << badge.centre_y() << ", " << dots.count << " dot pixels)\n"
                     << joined(program.lines());

  std::optional<std::pair<int, int>> dot;
  for (unsigned py = dots.top; py <= dots.bottom && !dot; ++py)
    for (unsigned px = dots.left; px <= dots.right && !dot; ++px)
      if (bar_text(hovered.at(px, py)) && px + 1 < hovered.width && bar_text(hovered.at(px + 1, py)) &&
          bar_text(hovered.at(px, py + 1)))
        dot = std::pair{static_cast<int>(px), static_cast<int>(py)};
  ASSERT_TRUE(dot) << "no dot of the grip two pixels wide";
  // The record button's tooltip, with the pointer resting on the button:
  // whole, in the room left of the bar, over no button of the bar (the
  // microphone above the record button is still drawn).
  x.move_pointer(bar->x + record.centre_x(), bar->y + record.centre_y());
  // The capsule's left edge: its border and padding, 5 pixels left of the badge.
  const int capsule_left = static_cast<int>(badge.left) - 5;
  BarSpot tip;
  test::ScreenImage tipped;
  const bool tip_shown = poll_until(30s, [&] {
    tipped = x.grab(*bar);
    if (tipped.width != hovered.width || tipped.height != hovered.height) return false;
    tip = BarSpot{};
    for (unsigned py = 0; py < tipped.height; ++py)
      for (unsigned px = 0; px + 1 < static_cast<unsigned>(std::max(capsule_left, 1)); ++px)
        if (!(tipped.at(px, py) == hovered.at(px, py))) {
          tip.left = std::min(tip.left, px), tip.right = std::max(tip.right, px);
          tip.top = std::min(tip.top, py), tip.bottom = std::max(tip.bottom, py);
          ++tip.count;
        }
    return tip.count > 200;
  });
  if (!tipped.empty()) EXPECT_TRUE(save_png(tipped, screenshot_path("flow-floating-bar-tooltip.png")));
  EXPECT_TRUE(tip_shown) << "no tooltip left of the bar over its record button\n" << joined(program.lines());
  if (tip_shown) {
    EXPECT_GT(tip.left, 0u) << "the tooltip is cut at the window's left edge";
    EXPECT_GE(tip.right - tip.left, 40u) << "the tooltip is narrower than its words";
    EXPECT_LE(static_cast<int>(tip.right), capsule_left - 2) << "the tooltip reaches into the bar";
    EXPECT_LE(tip.top, static_cast<unsigned>(record.centre_y()));
    EXPECT_GE(tip.bottom, static_cast<unsigned>(record.centre_y()));
    EXPECT_GE(bar_spot(tipped.rows(badge.bottom + 2, record.top - 2), bar_icon_white).count, 20u)
        << "the microphone button is covered";
  }
  x.move_pointer(column, bar->y + badge.centre_y());

  const std::pair<int, int> grip{bar->x + dot->first, bar->y + dot->second};
  const std::pair<int, int> to{grip.first - 240, grip.second - 160};
  x.drag(grip, to);
  std::optional<test::ScreenWindow> moved;
  EXPECT_TRUE(poll_until(30s, [&] {
    for (const auto& w : x.program_windows())
      if (w.id == bar->id && std::abs((w.x - bar->x) + 240) < 40 && std::abs((w.y - bar->y) + 160) < 40) moved = w;
    return moved.has_value();
  })) << "the bar stayed at " << bar->x << "," << bar->y << " when its grip at " << grip.first << "," << grip.second
      << " was dragged 240 left and 160 up\n"
      << joined(program.lines());
  if (moved) EXPECT_TRUE(save_png(x.grab(*moved), screenshot_path("flow-floating-bar-dragged.png")));
  ASSERT_TRUE(moved);

  // A first click, as a quick hand gives it: the pointer comes from away
  // from the bar straight onto its microphone button ("Dictate") and the
  // button goes down at once, before the program can have seen the
  // pointer arrive. The bar takes that press (the dictation window comes
  // up), while its transparent margin, beside and below the bar, still
  // lets presses through to the windows under it.
  x.move_pointer(8, 8);
  const std::pair<int, int> microphone{badge.centre_x(), static_cast<int>(badge.bottom + record.top) / 2};
  // The program has seen the pointer go once the bar is back at rest: no
  // hover-only control (the expand button, the grip) under the record
  // button.
  // The capsule's columns only: the page behind the margin may hold text.
  EXPECT_TRUE(poll_until(30s, [&] {
    const test::ScreenImage now = x.grab(*moved);
    if (now.height != resting.height) return false;
    for (unsigned py = record.bottom + 8; py < now.height; ++py)
      for (unsigned px = capsule_first; px <= capsule_last && px < now.width; ++px)
        if (bar_text(now.at(px, py))) return false;
    return true;
  })) << "the bar kept its hover-only controls with the pointer away";
  EXPECT_TRUE(x.takes_pointer_at(*moved, microphone.first, microphone.second))
      << "with the pointer away, a press on the microphone button would go to the window under the bar";
  EXPECT_FALSE(x.takes_pointer_at(*moved, 2, microphone.second)) << "the bar takes presses left of its capsule";
  EXPECT_FALSE(x.takes_pointer_at(*moved, microphone.first, static_cast<int>(moved->height) - 4))
      << "the bar takes presses below its capsule";
  x.click(moved->x + microphone.first, moved->y + microphone.second, 0ms);
  EXPECT_TRUE(x.wait_for_window([&](const test::ScreenWindow& w) { return w.id != bar->id && w.height < 320; }, 30s))
      << "the first click on the bar's microphone button opened no dictation\n"
      << joined(program.lines());
  expect_clean_exit(program);
}

// A loopback port nothing listens on: a connection to it is refused.
int flow_closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The topmost band of brand-coloured pixels right of the settings'
// sidebar (the Integrations tab's first button, Quillory's "Connect"): its
// right edge and bottom row, in window coordinates; nullopt without one.
std::optional<std::pair<int, int>> first_brand_button(const test::ScreenImage& image) {
  constexpr unsigned kContentLeft = 240;
  int top = -1, bottom = -1, right = -1;
  for (unsigned py = 0; py < image.height; ++py) {
    unsigned n = 0;
    int row_right = -1;
    for (unsigned px = kContentLeft; px < image.width; ++px)
      if (is_brand(image.at(px, py))) ++n, row_right = static_cast<int>(px);
    const bool band = n >= 30;
    if (band && top < 0) top = static_cast<int>(py);
    if (band && top >= 0 && bottom < 0) right = std::max(right, row_right);
    if (!band && top >= 0 && bottom < 0) bottom = static_cast<int>(py) - 1;
  }
  if (top < 0 || bottom < 0) return std::nullopt;
  return std::pair{right, bottom};
}

// Signing in while the cloud cannot be reached: the login window shows the
// program's own page saying which host could not be reached and why, with
// a Close link that closes the window, instead of staying blank. The login
// page is an outside page: it gets a web process of its own beside the one
// the program's pages share. When that shared process crashes, the
// program's pages come back by themselves; a page that keeps crashing says
// so instead.
TEST_F(ProgramWindowsTest, ALoginWindowWhoseHostCannotBeReachedSaysWhyAndCloses) {
  const auto texts = record_page_texts();
  ASSERT_TRUE(start_desktop(/*tray=*/true, /*window_manager=*/true));
  const std::string unreachable = "127.0.0.1:" + std::to_string(flow_closed_loopback_port());
  write_data_file("settings.json", {{"onboarding", {{"completed", true}}},
                                    {"auto_launch_default_applied_v1", true},
                                    {"use_local_ql", true},
                                    {"debug_logging_enabled", true},
                                    {"local_api_base", "http://" + unreachable}});
  test::ProgramProcess program({}, /*headless=*/false);
  ASSERT_TRUE(program_ready(program));
  test::XDesktop x(desktop.display());
  ASSERT_TRUE(x.connected());
  auto item = desktop.wait_for_tray_item(120s);
  ASSERT_TRUE(item) << "no tray icon\n" << joined(program.lines());
  ASSERT_TRUE(desktop.click_tray_menu_item(*item, "Settings"));
  auto dashboard = x.wait_for_window(is_dashboard_window, 120s);
  ASSERT_TRUE(dashboard) << "the tray's Settings did not open the dashboard";

  // Integrations, then "Connect" (hovered, its menu opens) and "Log in",
  // the menu's first row, under the button's right edge. One click, once
  // the sidebar is drawn, as a user gives it.
  constexpr int kSidebarX = 80, kIntegrationsY = 243;
  ASSERT_TRUE(settings_sidebar_drawn(x, *dashboard, texts, "Integrations"));
  x.click(dashboard->x + kSidebarX, dashboard->y + kIntegrationsY);
  ASSERT_TRUE(poll_until(30s, [&] {
    // The tab's own subtitle: other tabs say "Connect" too.
    return page_text_of(texts, "dashboard").find("Sign in, upload, and connect integrations") != std::string::npos;
  })) << "the first click on Integrations was not taken; the page said:\n" << page_text_of(texts, "dashboard");
  std::optional<std::pair<int, int>> connect;
  test::ScreenImage integrations;
  const bool drawn = poll_until(60s, [&] { return (connect = first_brand_button(integrations = settled(x, *dashboard))).has_value(); });
  if (!drawn) save_png(integrations, screenshot_path("flow-login-no-connect-failed.png"));
  ASSERT_TRUE(drawn) << "no Connect button drawn; the page said:\n" << page_text_of(texts, "dashboard");
  const int button_right = dashboard->x + connect->first, button_bottom = dashboard->y + connect->second;
  x.move_pointer(button_right - 20, button_bottom - 10);
  ASSERT_TRUE(poll_until(30s, [&] { return page_text_of(texts, "dashboard").find("Log in") != std::string::npos; }))
      << "the Connect menu did not open";
  const auto own_pages = program_web_processes(program.pid());
  ASSERT_EQ(own_pages.size(), 1u) << "the bar and the dashboard in web processes " << flow_pids_text(own_pages);
  x.move_pointer(button_right - 60, button_bottom + 12);
  x.click(button_right - 60, button_bottom + 24);

  const auto recorder_log = [&] {
    std::ifstream in(home.app_data() / "logs" / "recorder.log");
    std::stringstream log;
    log << in.rdbuf();
    return log.str();
  };
  auto login = x.wait_for_window([](const test::ScreenWindow& w) { return w.width == 500 && w.height >= 600; }, 60s);
  ASSERT_TRUE(login) << "no login window\n" << joined(program.lines());
  std::string text;
  EXPECT_TRUE(poll_until(60s, [&] {
    text = page_text_of(texts, "auth");
    return text.find("could not be reached") != std::string::npos;
  })) << "the login window says nothing; its text:\n" << text << "\n" << joined(program.lines());
  EXPECT_NE(text.find(unreachable), std::string::npos) << text;
  EXPECT_NE(text.find("Close"), std::string::npos) << text;
  EXPECT_NE(text.find("The sign-in page cannot be reached"), std::string::npos) << text;
  EXPECT_EQ(text.find("Could not connect"), std::string::npos) << "the network library's text reached the page:\n" << text;
  const auto with_login = program_web_processes(program.pid());
  EXPECT_EQ(with_login.size(), 2u) << "web processes with the login window open: " << flow_pids_text(with_login);
  EXPECT_TRUE(std::ranges::find(with_login, own_pages.front()) != with_login.end())
      << "the program's pages left their process " << own_pages.front();
  // The pages' process gives back what they free through the extension
  // the program finds beside it; the login page's process never loads it.
  for (pid_t web : with_login)
    EXPECT_EQ(flow_loaded_pages_extension(web), web == own_pages.front())
        << "web process " << web << " (the pages' is " << own_pages.front() << ")";
  EXPECT_TRUE(poll_until(30s, [&] { return screenshot(x, *login).differing > 2'000; }));
  EXPECT_TRUE(save_png(x.grab(*login), screenshot_path("flow-login-unreachable.png")));

  // The Close button: the page's one brand-coloured spot.
  const test::ScreenImage page = x.grab(*login);
  long sum_x = 0, sum_y = 0, count = 0;
  for (unsigned py = 0; py < page.height; ++py)
    for (unsigned px = 0; px < page.width; ++px)
      if (is_brand(page.at(px, py))) sum_x += px, sum_y += py, ++count;
  ASSERT_GT(count, 200) << "no Close button drawn";
  x.click(login->x + static_cast<int>(sum_x / count), login->y + static_cast<int>(sum_y / count));
  EXPECT_TRUE(poll_until(30s, [&] {
    return std::ranges::none_of(x.program_windows(), [&](const test::ScreenWindow& w) { return w.id == login->id; });
  })) << "Close did not close the login window\n"
         << recorder_log();

  // The shared process crashes: the dashboard's page is written anew (its
  // text file reappears) by a page loaded again in a new process, on its
  // start view.
  // Kills the pages' web processes and waits until the program has reaped
  // them before the page's text is read again: a text written as the old
  // page died would otherwise pass for the page loaded anew.
  const auto crash_pages = [&](const std::vector<pid_t>& victims) {
    for (pid_t web : victims) ::kill(web, SIGKILL);
    EXPECT_TRUE(poll_until(30s, [&] {
      const auto now = program_web_processes(program.pid());
      return std::ranges::none_of(victims, [&](pid_t v) { return std::ranges::find(now, v) != now.end(); });
    })) << "the program never saw its web processes " << flow_pids_text(victims) << " end";
    std::filesystem::remove(texts / "dashboard.txt");
  };
  crash_pages({own_pages.front()});
  std::string again;
  EXPECT_TRUE(poll_until(60s, [&] {
    again = page_text_of(texts, "dashboard");
    return again.find("Recent recordings") != std::string::npos;
  })) << "the dashboard did not come back after its web process crashed; its text:\n"
      << again << "\n" << joined(program.lines());
  EXPECT_TRUE(poll_until(30s, [&] { return screenshot(x, *dashboard).differing > 20'000; }));
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("flow-dashboard-after-its-process-crashed.png")));
  const auto after_crash = program_web_processes(program.pid());
  EXPECT_TRUE(std::ranges::find(after_crash, own_pages.front()) == after_crash.end());
  EXPECT_FALSE(after_crash.empty());
  // The process started anew for the pages has their allocator, as the
  // first had (a closed outside page's process may linger beside it).
  EXPECT_TRUE(std::ranges::any_of(after_crash, [](pid_t web) {
    return flow_started_with_pages_allocator(web) && flow_loaded_pages_extension(web);
  })) << "no web process started with the pages' allocator and extension among " << flow_pids_text(after_crash);
  // Twice more within two minutes: once loaded again, then the window
  // says its page keeps stopping instead of loading it yet again.
  for (const char* expected : {"Recent recordings", "This window stopped working"}) {
    SCOPED_TRACE(expected);
    crash_pages(program_web_processes(program.pid()));
    EXPECT_TRUE(poll_until(60s, [&] {
      again = page_text_of(texts, "dashboard");
      return again.find(expected) != std::string::npos;
    })) << again << "\n" << recorder_log();
  }
  EXPECT_NE(again.find("Close this window and open it again"), std::string::npos) << again;
  EXPECT_TRUE(save_png(settled(x, *dashboard), screenshot_path("flow-dashboard-stopped-working.png")));

  // The floating bar's window is too small for that page: it shows a small
  // sign of its own, whole within its window, that says so in two words
  // and offers Reload, which brings the bar back.
  auto bar = x.wait_for_window(is_bar_window, 30s);
  ASSERT_TRUE(bar) << "no floating bar";
  std::string bar_text;
  EXPECT_TRUE(poll_until(60s, [&] {
    bar_text = page_text_of(texts, "main");
    return bar_text.find("Stopped working") != std::string::npos;
  })) << "the bar says nothing of its page stopping; its text:\n" << bar_text << "\n" << recorder_log();
  EXPECT_NE(bar_text.find("Reload"), std::string::npos) << bar_text;
  EXPECT_EQ(bar_text.find("Close this window"), std::string::npos) << "the dashboard's page, cut to the bar:\n" << bar_text;
  const auto boxes = page_boxes_in(bar_text);
  const auto sign = std::ranges::find_if(boxes, [](const PageBox& b) { return b.name == "shell-sign"; });
  ASSERT_NE(sign, boxes.end()) << bar_text;
  EXPECT_TRUE(sign->x >= 0 && sign->y >= 0 && sign->x + sign->width <= static_cast<int>(bar->width) &&
              sign->y + sign->height <= static_cast<int>(bar->height))
      << "the sign at " << sign->x << "," << sign->y << " " << sign->width << "x" << sign->height
      << " does not fit the bar's " << bar->width << "x" << bar->height << " window";
  x.raise(*bar);
  test::ScreenImage sign_shot = settled(x, *bar);
  EXPECT_TRUE(save_png(sign_shot, screenshot_path("flow-floating-bar-stopped-working.png")));
  // Reload, the sign's one brand-coloured spot, takes the pointer (the
  // capsule's input area the bar had is not where the sign is).
  const BarSpot reload = bar_spot(sign_shot, is_brand);
  ASSERT_GT(reload.count, 100u) << "no Reload drawn on the bar";
  EXPECT_TRUE(x.takes_pointer_at(*bar, reload.centre_x(), reload.centre_y())) << "Reload does not take the pointer";
  EXPECT_TRUE(x.click_on(*bar, bar->x + reload.centre_x(), bar->y + reload.centre_y()));
  EXPECT_TRUE(poll_until(60s, [&] {
    x.raise(*bar);
    bar_text = page_text_of(texts, "main");
    return bar_text.find("Stopped working") == std::string::npos && bar_spot(x.grab(*bar), bar_badge_purple).count > 20;
  })) << "Reload did not bring the bar back; its text:\n" << bar_text << "\n" << recorder_log();
  EXPECT_TRUE(save_png(settled(x, *bar), screenshot_path("flow-floating-bar-reloaded.png")));
  // The dashboard keeps its page.
  EXPECT_NE(page_text_of(texts, "dashboard").find("This window stopped working"), std::string::npos);
  EXPECT_TRUE(poll_until(10s, [&] { return recorder_log().find("stopped (it crashed); loading it again") != std::string::npos; }))
      << "the crash was not logged";
  expect_clean_exit(program);
}

// Asking the program about itself needs no display, and no second copy is
// started: usage and version print at once, even in a terminal without a
// desktop.
TEST_F(ProgramWindowsTest, HelpAndVersionPrintWithoutADisplay) {
  env.unset("DISPLAY");
  const struct {
    const char* arg;
    const char* expected;
  } cases[] = {{"--help", "Usage: quillory-recorder [OPTION]..."},
               {"-h", "--minimized"},
               {"--version", "Quillory Dozovoza "},
               {"-V", "Quillory Dozovoza "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    test::ProgramProcess program({c.arg}, /*headless=*/false);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.wait_for_line(c.expected)) << joined(program.lines());
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_FALSE(any_of_lines(program.lines(), "needs a graphical display")) << joined(program.lines());
  }
}

}  // namespace
}  // namespace ql::program
