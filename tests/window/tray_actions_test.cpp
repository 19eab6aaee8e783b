// The tray's actions on the simulated shell: the navigation they leave for
// a dashboard that is still loading, the pauses before their events, and
// that a window that will not show never holds an event back.

#include "window/tray_actions.hpp"

#include <chrono>

#include "support/log_capture.hpp"
#include "window/dashboard_navigation.hpp"
#include "window/settings_navigation.hpp"
#include "window_fixture.hpp"

namespace ql::window::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs the tray's coroutines on the fixture's runtime and checks what they leave behind: windows,
// events and pending slots. A case spawns an action detached, lets `run_until_idle` carry it as
// far as it can go, then moves the clock with `advance` to reach the timed events. The base
// fixture adds just the "main" window, so a dashboard exists in a case once an action has created
// it. `pending` shares the slot that `services` hands to the actions, which lets a case read the
// navigation they wrote.
struct TrayActionsTest : WindowTest {
  std::shared_ptr<PendingDashboardNavigation> pending = services.pending_navigation;

  // Detached, so the task's outcome is not handed back; a case has to run the runtime before it
  // checks any effect.
  void start(Task<void> task) { spawn_detached(runtime->executor(), std::move(task), "tray action"); }
  // Returns a copy: the guard is a temporary that holds the lock until the value has been copied
  // out.
  std::optional<json> pending_navigation() { return *pending->slot.lock_blocking(); }
};

TEST_F(TrayActionsTest, RecordingsThenShowDashboardLeaveOnlyTheHomeTabPending) {
  ASSERT_FALSE(shell.has_window("dashboard"));
  start(tray_open_recordings(services));
  start(tray_show_dashboard(services));
  runtime->run_until_idle();
  // The slot holds one navigation, so the second action's "home" has replaced "recordings", while
  // both events still went out in the order the actions were started.
  EXPECT_EQ(pending_navigation(), json({{"tab", "home"}}));
  EXPECT_EQ(recorder.payload_texts_of("navigate-dashboard"),
            (std::vector<std::string>{R"({"tab":"recordings"})", R"({"tab":"home"})"}));
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_TRUE(w("dashboard").focused);
}

TEST_F(TrayActionsTest, AFailedRevealStillStartsTheRecordingAfterItsPause) {
  ql::test::LogCapture log;
  // Makes the next show of "main" fail; the action logs the reason and goes on to its pause.
  shell.fail_next("show", "not now", "main");
  start(tray_start_recording(services));
  runtime->run_until_idle();
  EXPECT_TRUE(log.contains("[Tray] Failed to reveal recorder before starting: not now"));
  // The pause is 75 ms: nothing has been sent at 74, and the one event comes with the next
  // millisecond.
  runtime->advance(74ms);
  EXPECT_EQ(recorder.count("tray-start-recording"), 0u);
  runtime->advance(1ms);
  EXPECT_EQ(recorder.payloads_of("tray-start-recording"), std::vector<json>{nullptr});

  // Hidden first, so that the visibility checked below can come only from the second action's
  // reveal. The recorder is not cleared, hence a count of 2.
  ASSERT_TRUE(shell.hide("main"));
  start(tray_start_recording(services));
  runtime->run_until_idle();
  EXPECT_TRUE(w("main").visible);
  EXPECT_TRUE(w("main").focused);
  runtime->advance(75ms);
  EXPECT_EQ(recorder.count("tray-start-recording"), 2u);
}

// Chosen right after the program starts, the recording items find the
// main window's page still loading: their events wait for it to listen,
// and go out all the same once the wait's limit has passed.
TEST_F(TrayActionsTest, TheRecordingItemsWaitForTheMainPageToListen) {
  ql::test::LogCapture log;
  shell.set_page_loading("main", true);
  start(tray_start_recording(services));
  start(tray_stop_recording(services));
  runtime->run_until_idle();
  runtime->advance(kTrayStartRecordingDelay + 5s);
  EXPECT_EQ(recorder.count("tray-start-recording"), 0u);
  EXPECT_EQ(recorder.count("tray-stop-recording"), 0u);
  shell.set_page_loading("main", false);
  // One poll interval after the page stops loading is enough for both waiting actions to notice
  // it.
  runtime->advance(kTrayPageListenPoll);
  EXPECT_EQ(recorder.payloads_of("tray-start-recording"), std::vector<json>{nullptr});
  EXPECT_EQ(recorder.payloads_of("tray-stop-recording"), std::vector<json>{nullptr});

  shell.set_page_loading("main", true);
  start(tray_stop_recording(services));
  runtime->run_until_idle();
  // One poll short of the limit the count is still the 1 from the first half; the last poll
  // reaches the limit and makes it 2.
  runtime->advance(kTrayPageListenLimit - kTrayPageListenPoll);
  EXPECT_EQ(recorder.count("tray-stop-recording"), 1u);
  runtime->advance(kTrayPageListenPoll);
  EXPECT_EQ(recorder.count("tray-stop-recording"), 2u);
  EXPECT_TRUE(log.contains("[Tray] The recorder's page is not listening for tray-stop-recording; sending it all the same"));
}

TEST_F(TrayActionsTest, SettingsRequestsWaitInTheSettingsSlotAndTheUpdateCheckWaitsForTheDashboard) {
  (void)pending_settings_navigation().take();
  start(tray_open_settings(services));
  runtime->run_until_idle();
  EXPECT_EQ(recorder.payloads_of("open-settings-modal"), std::vector<json>{nullptr});
  EXPECT_TRUE(w("dashboard").visible);
  // `take` also empties the slot, so the value taken after the update check cannot be this one.
  EXPECT_EQ(pending_settings_navigation().take(), SettingsNavigation{}) << "a dashboard still loading takes it";

  start(tray_check_updates(services));
  runtime->run_until_idle();
  // The update check's event waits 100 ms: at 99 the count is still the earlier request's.
  runtime->advance(99ms);
  EXPECT_EQ(recorder.count("open-settings-modal"), 1u);
  runtime->advance(1ms);
  EXPECT_EQ(recorder.payload_texts_of("open-settings-modal").back(), R"({"tab":"about","checkUpdates":true})");
  // The slot keeps the tab alone; the wish to check for updates travels in the event's payload.
  EXPECT_EQ(pending_settings_navigation().take(), (SettingsNavigation{.tab = "about", .setting_id = std::nullopt}));
  EXPECT_EQ(pending_navigation(), std::nullopt) << "settings requests leave no dashboard navigation";
}

TEST_F(TrayActionsTest, TheDictationItemTogglesTheBarAndLaunchOpensTheDashboard) {
  start(tray_toggle_dictation(services));
  runtime->run_until_idle();
  EXPECT_TRUE(w("dictation").visible);
  start(tray_toggle_dictation(services));
  runtime->run_until_idle();
  EXPECT_FALSE(w("dictation").visible);

  start(open_dashboard_on_launch(services));
  runtime->run_until_idle();
  EXPECT_TRUE(w("dashboard").visible);
  EXPECT_TRUE(recorder.events().empty()) << "neither sends an event";
}

TEST_F(TrayActionsTest, WithoutAPendingSlotOrADashboardTheNavigationIsStillSent) {
  ql::test::RealApp bare;
  EventRecorder events{bare.events};
  // The dashboard cannot be created, and the services below carry a null slot, so the event is the
  // one way left for the navigation to get out.
  bare.shell.fail_next("create", "no display");
  const WindowServices no_slot{*bare.runtime, bare.shell, bare.events, bare.settings, nullptr};
  spawn_detached(bare.runtime->executor(), tray_open_recordings(no_slot), "tray action");
  bare.runtime->run_until_idle();
  EXPECT_EQ(events.payload_texts_of("navigate-dashboard"), std::vector<std::string>{R"({"tab":"recordings"})"});
  EXPECT_FALSE(bare.shell.has_window("dashboard"));
}

}  // namespace
}  // namespace ql::window::test
