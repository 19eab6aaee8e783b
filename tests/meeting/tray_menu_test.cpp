// The tray icon and its menu: the thirteen entries, the window entry's
// label, the greyed version entry, and what rebuilding answers when the
// state or the icon is missing.

#include <gtest/gtest.h>

#include "app/tray_agenda.hpp"
#include "support/log_capture.hpp"
#include "tray_fixture.hpp"

namespace ql::meeting::test {
namespace {

using platform::TrayMenuItem;

// The vectors are compared whole, so order, labels and the greyed flag are all fixed here. Other
// tests pick entries by position: 1 is the window entry, 3 the recording entry and 7 the version.
TEST_F(TrayTest, TheMenuHasThirteenEntriesInOrder) {
  ASSERT_TRUE(create_tray());
  const auto options = tray->options();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->id, "main_tray");
  EXPECT_EQ(options->tooltip, "Quillory Dozovoza");
  EXPECT_EQ(options->menu, (std::vector<TrayMenuItem>{
                               {"show_dashboard", "Show dashboard"},
                               {"toggle_window", "Hide Dozovoza"},
                               TrayMenuItem::line(),
                               {"start_recording", "Start Recording"},
                               {"dictation", "Dictation Bar"},
                               {"recordings", "Recent Recordings"},
                               {"settings", "Settings"},
                               {"tray_app_version", "Quillory Dozovoza v0.4.1", false},
                               {"check_updates", "Check for Updates..."},
                               TrayMenuItem::line(),
                               {"close_window", "Close Window"},
                               {"restart", "Restart"},
                               {"quit", "Quit Completely"},
                           }));
}

// choose() answers false for the greyed entry and the handler does not run for it: `chosen` ends
// up holding "settings" alone.
TEST_F(TrayTest, TheVersionEntryCannotBeChosenAndTheOthersReachTheHandler) {
  ASSERT_TRUE(create_tray());
  EXPECT_FALSE(tray->choose("tray_app_version"));
  EXPECT_TRUE(tray->choose("settings"));
  EXPECT_EQ(chosen, std::vector<std::string>{"settings"});
}

// The label is worked out when the menu is built, not when it is shown. Hiding the window
// therefore leaves "Hide" in place until rebuild_tray_menu(), and showing it again needs another
// build, here through relabel_tray_menu(), whose outcome the caller does not get back.
TEST_F(TrayTest, TheWindowEntryFollowsTheMainWindowAtEachRebuild) {
  ASSERT_TRUE(create_tray());
  ASSERT_TRUE(shell.hide("main"));
  EXPECT_EQ(menu()[1].label, "Hide Dozovoza") << "the label changes only when the menu is built again";
  ASSERT_TRUE(rebuild_tray_menu(*services));
  EXPECT_EQ(menu()[1].label, "Show Dozovoza");
  ASSERT_TRUE(shell.show("main"));
  relabel_tray_menu(*services);
  EXPECT_EQ(menu()[1].label, "Hide Dozovoza");
}

// While a recording runs the entry stops it; a dictation snippet is no
// recording the tray offers to stop.
TEST_F(TrayTest, TheRecordingEntrySaysWhatChoosingItDoes) {
  ASSERT_TRUE(create_tray());
  // A lambda rather than a stored value: menu() returns a copy, so the entry has to be fetched
  // again after each event.
  const auto entry = [&] { return menu()[3]; };
  // The steps share one tray and build on each other. An event with a null payload names no
  // recording and leaves the label as it was: Start after the snippet in the first step, Stop
  // after the real recording in the third.
  const struct {
    const char* event;
    nlohmann::json payload;
    TrayMenuItem expected;
  } steps[] = {
      {"recording-started", "snippet_20260101_100000", {"start_recording", "Start Recording"}},
      {"recording-started", nullptr, {"start_recording", "Start Recording"}},
      {"recording-started", "recording_20260101_100000", {"stop_recording", "Stop Recording"}},
      {"recording-started", nullptr, {"stop_recording", "Stop Recording"}},
      {"recording-stopped", "recording_20260101_100000", {"start_recording", "Start Recording"}},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(events.emit(step.event, step.payload));
    // Lets the work set off by the event finish before the entry is read.
    runtime->run_until_idle();
    EXPECT_EQ(entry(), step.expected) << step.event << " " << step.payload.dump();
  }
}

// The bare handle shares runtime, state, events and settings with the fixture and differs only in
// its shell, which has no windows. No tray is created either: build_tray_menu() makes the entries
// from the services and the version text alone.
TEST_F(TrayTest, WithoutAMainWindowTheEntryOffersToShowIt) {
  platform::SimShell bare_shell;
  platform::AppHandle bare{*runtime, bare_shell, state, events, settings};
  const auto on_bare_shell = ql::test::meeting_services(bare);
  EXPECT_EQ(build_tray_menu(on_bare_shell, "1.2.3")[1].label, "Show Dozovoza");
  EXPECT_EQ(build_tray_menu(on_bare_shell, "1.2.3")[7].label, "Quillory Dozovoza v1.2.3");
}

// The order matters. Before any create_tray() the menu state itself is missing; after a creation
// that failed at the icon the state is there and the icon is not, so the same call gives a
// different message.
TEST_F(TrayTest, RebuildingNamesWhatIsMissing) {
  EXPECT_EQ(rebuild_tray_menu(*services).error().message, "Tray menu state is unavailable");
  {
    ql::test::LogCapture log;
    relabel_tray_menu(*services);  // only says so; its caller goes on
    EXPECT_EQ(log.lines_with("[Tray] Failed to refresh menu labels: Tray menu state is unavailable").size(), 1u);
  }
  // The tray's own error text comes back from create_tray() unchanged.
  tray->fail_next_create("the status notifier is gone");
  EXPECT_EQ(create_tray().error().message, "the status notifier is gone");
  EXPECT_EQ(rebuild_tray_menu(*services).error().message, "Main tray icon is unavailable");
}

TEST_F(TrayTest, TheAgendaHooksReachTheRealAgenda) {
  ASSERT_TRUE(create_tray());
  auto store = settings.open(home.app_data() / "settings.json").value();
  // Set in the opened store without a save(), unlike select_workspace().
  store->set("selected_workspace", "ws-1");
  app::request_tray_agenda_refresh(app);
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 1u);
  app::refresh_tray_menu_after_auth_change(app);
  // The generation already reads 1 before the runtime runs again, so it is raised within the call
  // itself; the second fetch only arrives once the queued work has run.
  EXPECT_EQ(agenda_state()->generation.load(), 1u);
  runtime->run_until_idle();
  EXPECT_EQ(calendar->fetches(), 2u);
}

}  // namespace
}  // namespace ql::meeting::test
