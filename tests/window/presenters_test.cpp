// Putting the windows on screen and taking them off: the main bar, the
// dashboard, the dictation bar, the meeting plates, content protection,
// the settings hand-over and the delayed reveal.

#include "window/presenters.hpp"

#include <fmt/ranges.h>

#include "support/log_capture.hpp"
#include "window/content_protection.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/meeting_windows.hpp"
#include "window/reveal_window.hpp"
#include "window/settings_window.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

// The toggle returns the visibility it leaves behind, so true means the bar is now shown. A
// missing bar counts as hidden and is created by the first call.
TEST_F(WindowTest, TheDictationBarIsMadeOnDemandAndTogglesBackToTheBottomCentre) {
  EXPECT_EQ(toggle_dictation_window(shell), Result<bool>(true));
  auto bar = w("dictation");
  ASSERT_TRUE(bar.spec);
  EXPECT_FALSE(bar.focusable);
  EXPECT_FALSE(bar.focused);
  EXPECT_TRUE(bar.spec->always_on_top);
  EXPECT_FALSE(bar.spec->decorations);
  EXPECT_TRUE(bar.spec->transparent);
  EXPECT_TRUE(bar.spec->skip_taskbar);
  EXPECT_EQ(bar.spec->title, "Dozovoza - Dictation");
  EXPECT_TRUE(bar.visible);
  EXPECT_EQ(bar.size, (PhysicalSize{340, 150}));
  // Works out to 790, 886: centred across the display's width, with the margin of 4 measured from
  // the bottom of the 1040 high work area.
  const PhysicalPosition bottom_centre{(1920 - 340) / 2, 1040 - 4 - 150};
  EXPECT_EQ(bar.position, bottom_centre);

  // Moved away first, otherwise a toggle that didn't place the bar again would pass too.
  ASSERT_TRUE(shell.set_position("dictation", PhysicalPosition{10, 10}));
  EXPECT_EQ(toggle_dictation_window(shell), Result<bool>(false));
  EXPECT_FALSE(w("dictation").visible);
  EXPECT_EQ(toggle_dictation_window(shell), Result<bool>(true));
  EXPECT_EQ(w("dictation").position, bottom_centre) << "the toggle brings the bar back to the bottom centre";
  // Shown again by ensure: where the user left it.
  ASSERT_TRUE(shell.set_position("dictation", PhysicalPosition{10, 10}));
  // Hiding and ensuring keeps the position, whereas hiding and toggling resets it. Code that must
  // respect where the user dragged the bar has to go through ensure.
  ASSERT_TRUE(hide_dictation_window(shell));
  ASSERT_TRUE(ensure_dictation_window(shell));
  EXPECT_EQ(w("dictation").position, (PhysicalPosition{10, 10}));
  EXPECT_FALSE(w("dictation").focused) << "the bar never takes the focus";

  // An unreadable visibility is passed on as an error and not taken for hidden.
  shell.fail_next("is_visible", "lost");
  EXPECT_EQ(toggle_dictation_window(shell).error().message, "lost");
}

// A window mapped before it is placed appears where the window manager puts
// it and then jumps: the bar is placed first, when it is made and when the
// toggle brings it back.
TEST_F(WindowTest, TheDictationBarIsPlacedBeforeItIsShown) {
  // Looks in the shell's operation log, from the given index on, for the first placement and the
  // first show of the bar. Both must be there, so a bar that was shown but not placed fails as
  // well. The placement is matched by its beginning because the coordinates follow the label.
  const auto placed_then_shown = [&](std::size_t from) {
    const auto ops = shell.operations();
    std::optional<std::size_t> placed, shown;
    for (std::size_t i = from; i < ops.size(); ++i) {
      if (ops[i].starts_with("position dictation ") && !placed) placed = i;
      if (ops[i] == "show dictation" && !shown) shown = i;
    }
    return placed && shown && *placed < *shown;
  };
  ASSERT_EQ(toggle_dictation_window(shell), Result<bool>(true));
  EXPECT_TRUE(placed_then_shown(0)) << fmt::format("{}", fmt::join(shell.operations(), "; "));
  ASSERT_EQ(toggle_dictation_window(shell), Result<bool>(false));
  // The log keeps growing through the test. Starting the second search at its present length
  // leaves out the placement and show from the bar's creation, which would otherwise satisfy the
  // check by themselves.
  const auto before = shell.operations().size();
  ASSERT_EQ(toggle_dictation_window(shell), Result<bool>(true));
  EXPECT_TRUE(placed_then_shown(before)) << fmt::format("{}", fmt::join(shell.operations(), "; "));
}

TEST_F(WindowTest, ResizingAHiddenBarMovesItWithoutShowingIt) {
  ASSERT_TRUE(resize_dictation_window(shell, 400, 280));
  EXPECT_TRUE(w("dictation").visible) << "a missing bar is created, visible";
  ASSERT_TRUE(hide_dictation_window(shell));
  // The hidden bar is still placed for its new size: (1920 - 340) / 2 = 790 and 1040 - 4 - 150 =
  // 886, ready for the next time it is shown.
  ASSERT_TRUE(resize_dictation_window(shell, 340, 150));
  EXPECT_FALSE(w("dictation").visible);
  EXPECT_EQ(w("dictation").position, (PhysicalPosition{790, 886}));
  EXPECT_FALSE(resize_dictation_window(shell, -1, 150));
  EXPECT_FALSE(resize_dictation_window(shell, 400, 1e9)) << "no window can be that tall";
  // Oversized but possible heights are cut down instead of refused. The limit is the full monitor
  // height of 1080, not the 1040 of the work area.
  ASSERT_TRUE(resize_dictation_window(shell, 400, 30000));
  EXPECT_EQ(w("dictation").size, (PhysicalSize{400, 1080})) << "held to the monitor";
}

TEST_F(WindowTest, TheMainBarIsShownHiddenAndToggled) {
  ql::test::LogCapture log;
  ASSERT_TRUE(hide_main_window(shell));
  EXPECT_EQ(is_main_window_visible(shell), Result<bool>(false));
  ASSERT_TRUE(show_main_window(shell, false));
  EXPECT_TRUE(w("main").visible);
  EXPECT_FALSE(w("main").focused);
  EXPECT_TRUE(log.contains("[Window] Main window shown (focus=false)"));
  // Leaving out the focus argument means the bar takes the focus, as the log line below confirms.
  ASSERT_TRUE(show_main_window(shell, std::nullopt));
  EXPECT_TRUE(w("main").focused);
  EXPECT_TRUE(log.contains("[Window] Main window shown (focus=true)"));
  EXPECT_EQ(toggle_main_window(shell), Result<bool>(false));
  EXPECT_EQ(toggle_main_window(shell), Result<bool>(true));
  EXPECT_TRUE(w("main").focused);

  // An app without a main window: its bar reads as not visible, toggling it leaves it so, and
  // showing or hiding it succeeds without effect. Callers don't need to check for the window
  // first.
  ql::test::RealApp bare;
  EXPECT_EQ(is_main_window_visible(bare.shell), Result<bool>(false));
  EXPECT_EQ(toggle_main_window(bare.shell), Result<bool>(false));
  EXPECT_TRUE(show_main_window(bare.shell, true));
  EXPECT_TRUE(hide_main_window(bare.shell));
}

TEST_F(WindowTest, TheDashboardIsCreatedCentredAndFocusedThenOnlyShown) {
  ASSERT_TRUE(show_dashboard_window(shell));
  auto dashboard = w("dashboard");
  EXPECT_EQ(dashboard.size, (PhysicalSize{940, 780}));
  EXPECT_EQ(dashboard.min_size, (PhysicalSize{700, 500}));
  // Centred in the work area: (1920 - 940) / 2 = 490 and (1040 - 780) / 2 = 130.
  EXPECT_EQ(dashboard.position, (PhysicalPosition{490, 130}));
  EXPECT_TRUE(dashboard.focused);
  EXPECT_FALSE(dashboard.spec->drag_drop);
  ASSERT_TRUE(shell.hide("dashboard"));
  // A position that centring would not produce, so the last check proves that showing an existing
  // dashboard doesn't place it again.
  ASSERT_TRUE(shell.set_position("dashboard", PhysicalPosition{3, 4}));
  ASSERT_TRUE(show_dashboard_window(shell));
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_EQ(w("dashboard").position, (PhysicalPosition{3, 4}));
}

TEST_F(WindowTest, ContentProtectionGoesThroughTheOpenWindowsInOrder) {
  ql::test::LogCapture log;
  // The windows are added in another order than the one expected below, and the dictation bar is
  // among them although the function passes it over.
  for (const char* label : {"setup", "dictation", "meeting-prompt"}) shell.add_window(label);
  ASSERT_TRUE(set_content_protected(shell, false));
  std::vector<std::string> touched;
  for (const auto& op : shell.operations())
    if (op.starts_with("content_protected")) touched.push_back(op);
  EXPECT_EQ(touched, (std::vector<std::string>{"content_protected main false", "content_protected meeting-prompt false",
                                               "content_protected setup false"}));
  EXPECT_TRUE(log.contains("[Window] Set content protection=false on window: main"));
  EXPECT_TRUE(get_content_protected());

  // The third argument confines the failure to one label, so the call for main before it goes
  // through.
  shell.fail_next("set_content_protected", "refused", "meeting-prompt");
  EXPECT_EQ(set_content_protected(shell, true).error().message,
            "Failed to set content protection on meeting-prompt: refused");
  // The run stops at the first refusal and doesn't undo what it has done: main already has the new
  // value, while setup still has the false from the first call. After an error the windows can
  // therefore differ.
  EXPECT_TRUE(w("main").content_protected);
  EXPECT_FALSE(w("setup").content_protected) << "windows after the failure keep their setting";
}

TEST_F(WindowTest, OpeningTheSettingsLeavesTheTargetAndTellsTheDashboard) {
  // The target travels two ways, as an event to the front end and in a slot that the page can
  // empty when it gets round to it. Both carry the same JSON, with null for a missing tab or
  // setting.
  ASSERT_TRUE(open_settings_window(services, std::nullopt, std::nullopt));
  EXPECT_EQ(recorder.payload_texts_of("open-settings-modal"),
            std::vector<std::string>{R"({"tab":null,"settingId":null})"});
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_EQ(take_pending_settings_navigation().dump(), R"({"tab":null,"settingId":null})");
  // Taking empties the slot, so a second reader gets null and the settings don't open twice.
  EXPECT_TRUE(take_pending_settings_navigation().is_null());

  ASSERT_TRUE(open_settings_window(services, "about", "auto-trigger-history"));
  EXPECT_EQ(recorder.payload_texts_of("open-settings-modal").back(),
            R"({"tab":"about","settingId":"auto-trigger-history"})");
  // A dashboard that cannot be shown: the slot is emptied again.
  shell.fail_next("show", "no display", "dashboard");
  // If the target stayed behind after this error, a dashboard opened later for another reason
  // would find it and go to the audio settings.
  EXPECT_EQ(open_settings_window(services, "audio", std::nullopt).error().message, "no display");
  EXPECT_TRUE(take_pending_settings_navigation().is_null());
}

TEST_F(WindowTest, TheDashboardNavigationIsTakenOnce) {
  // The navigation functions return tasks, which do their work when the runtime drives them;
  // block_on runs one to its end and hands back its result.
  const auto run = [&](auto task) { return runtime->block_on(std::move(task)); };
  auto pending = services.pending_navigation;
  ASSERT_TRUE(run(set_pending_dashboard_navigation(pending, {{"tab", "snippets"}})));
  // There is room for one target: the later one replaces the snippets tab, and the take below
  // returns the recording alone.
  ASSERT_TRUE(run(set_pending_dashboard_navigation(pending, {{"tab", "recordings"}, {"recordingId", "r1"}})));
  EXPECT_EQ(run(take_pending_dashboard_navigation(pending)).value(),
            (nlohmann::json{{"tab", "recordings"}, {"recordingId", "r1"}}));
  EXPECT_TRUE(run(take_pending_dashboard_navigation(pending)).value().is_null());
}

TEST_F(WindowTest, TheMeetingPlatesAreMadeOnceAndPlacedTopRight) {
  ASSERT_TRUE(present_meeting_prompt_window(shell));
  auto card = w("meeting-prompt");
  EXPECT_EQ(card.size, (PhysicalSize{420, 86}));
  EXPECT_EQ(card.position, (PhysicalPosition{1920 - 420 - 24, 24}));
  EXPECT_FALSE(card.focused);
  EXPECT_EQ(card.spec->title, "Take Notes");
  // Shown again after the front end changed it: its size and place back.
  ASSERT_TRUE(hide_meeting_prompt_window(shell));
  // A wider card would also need another x, 1920 - 500 - 24 = 1400. Presenting it has to restore
  // the size as well as the position to get back to 1476.
  ASSERT_TRUE(shell.set_size("meeting-prompt", PhysicalSize{500, 200}));
  ASSERT_TRUE(present_meeting_prompt_window(shell));
  card = w("meeting-prompt");
  EXPECT_TRUE(card.visible);
  EXPECT_EQ(card.size, (PhysicalSize{420, 86}));
  EXPECT_EQ(card.position, (PhysicalPosition{1476, 24}));

  ASSERT_TRUE(open_meeting_debug_window(shell));
  ASSERT_TRUE(close_meeting_debug_window(shell));
  ASSERT_TRUE(open_meeting_debug_window(shell));
  auto plate = w("meeting-debug");
  EXPECT_TRUE(plate.visible);
  // The prompt card ends at 24 + 86 = 110, so this plate at 128 leaves 18 pixels between the two
  // when both are open.
  EXPECT_EQ(plate.position, (PhysicalPosition{1920 - 340 - 24, 128}));
  // Closing the plate must keep its window for the next opening; if it were destroyed, the log
  // would hold a second create entry.
  int created = 0;
  for (const auto& op : shell.operations()) created += op == "create meeting-debug";
  EXPECT_EQ(created, 1);
  // With no such windows in the app, closing and hiding count as done.
  ql::test::RealApp bare;
  EXPECT_TRUE(close_meeting_debug_window(bare.shell));
  EXPECT_TRUE(hide_meeting_prompt_window(bare.shell));
}

TEST_F(WindowTest, AHiddenWindowIsRevealedAfterItsPause) {
  shell.add_window("setup", {.visible = false});
  shell.add_window("screen-recording", {.visible = true});
  shell.add_window("camera-preview", {.visible = false});
  spawn_reveal_window_later(services, "setup", RevealVariant::ShowAndFocusIfHidden);
  // This one is visible from the start but has no focus, which makes a needless reveal noticeable
  // at the end.
  spawn_reveal_window_later(services, "screen-recording", RevealVariant::ShowAndFocusIfHidden);
  spawn_reveal_window_later(services, "camera-preview", RevealVariant::Show);
  // Lets the spawned tasks run up to their pauses before the test moves the clock, so the steps
  // below are counted from there.
  runtime->run_until_idle();
  runtime->advance(std::chrono::milliseconds(299));
  EXPECT_FALSE(w("camera-preview").visible);
  runtime->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(w("camera-preview").visible);
  EXPECT_FALSE(w("camera-preview").focused);
  // The steps add up to 299 + 1 + 1199 + 1 = 1500 milliseconds. Show waits 300 and
  // ShowAndFocusIfHidden 1500, and each limit is checked one millisecond before and exactly when
  // it is reached.
  runtime->advance(std::chrono::milliseconds(1199));
  EXPECT_FALSE(w("setup").visible);
  runtime->advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(w("setup").visible);
  EXPECT_TRUE(w("setup").focused);
  EXPECT_FALSE(w("screen-recording").focused) << "a window already shown is left alone";
}

}  // namespace
}  // namespace ql::window::test
