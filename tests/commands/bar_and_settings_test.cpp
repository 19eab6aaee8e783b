// The calendar, retention, bar-window and process-signal commands through
// the command surface.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/process_signals.hpp"
#include "app/tray_agenda.hpp"
#include "platform/updater.hpp"
#include "support/log_capture.hpp"
#include "surface_fixture.hpp"
#include "window/bar_slots.hpp"
#include "window/settings_navigation.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct SettingsCommandsTest : SurfaceTest {
  SettingsCommandsTest() {
    state.manage(std::make_shared<app::TrayAgendaHooks>(
        app::TrayAgendaHooks{[this](platform::AppHandle&) { ++agenda_refreshes; }, {}}));
  }
  ~SettingsCommandsTest() override { app::calendar_disconnected().store(false); }

  std::shared_ptr<SettingsStore> store() { return settings.open(home.app_data() / "settings.json").value(); }
  json stored(std::string_view key) { return store()->get(key).value_or(json("<absent>")); }

  int agenda_refreshes = 0;
};

TEST_F(SettingsCommandsTest, VideoMeetingReadsLocationAndNotesOnly) {
  const std::string link = "HTTPS://ZOOM.US/J/123456789";
  json event{{"id", "e1"},   {"title", "Sync"},   {"startTime", 0},
             {"endTime", 1}, {"isAllDay", false}, {"attendees", json::array()}};
  json in_notes = event, in_url = event;
  in_notes["notes"] = "Join: " + link;
  in_url["meetingUrl"] = link;
  EXPECT_EQ(call("is_video_meeting", json{{"event", in_notes}}), ok("true"));
  EXPECT_EQ(call("is_video_meeting", json{{"event", in_url}}), ok("false"));
  json bad = event;
  bad.erase("title");
  auto reply = call("is_video_meeting", json{{"event", bad}});
  ASSERT_TRUE(reply && !reply->success);
  EXPECT_NE(reply->body.find("invalid args `event` for command `is_video_meeting`"), std::string::npos) << reply->body;
}

TEST_F(SettingsCommandsTest, CalendarChoicesAreStoredAndRefreshTheAgenda) {
  EXPECT_EQ(call("set_selected_calendar_ids", json{{"calendarIds", {"work", "home"}}}), ok("null"));
  EXPECT_EQ(stored("selected_calendar_ids"), json({"work", "home"}));
  EXPECT_EQ(call("set_selected_calendar_ids", json{{"calendarIds", nullptr}}), ok("null"));
  EXPECT_EQ(stored("selected_calendar_ids"), "<absent>");
  EXPECT_EQ(call("set_calendar_disconnected", json{{"disconnected", true}}), ok("null"));
  EXPECT_TRUE(app::calendar_disconnected().load());
  EXPECT_EQ(stored("calendar_disconnected"), true);
  EXPECT_EQ(agenda_refreshes, 3);
}

TEST_F(SettingsCommandsTest, AFailedSaveRepliesItsErrorAndLeavesTheAgendaAlone) {
  store()->set_writer_for_testing([](const std::filesystem::path&, std::string_view) { return fail("disk full"); });
  for (auto [command, payload] : {std::pair{"set_calendar_disconnected", json{{"disconnected", true}}},
                                  std::pair{"set_selected_calendar_ids", json{{"calendarIds", {"a"}}}}}) {
    auto reply = call(command, payload);
    ASSERT_TRUE(reply) << command;
    EXPECT_FALSE(reply->success) << command;
    EXPECT_NE(reply->body.find("disk full"), std::string::npos) << reply->body;
  }
  EXPECT_EQ(agenda_refreshes, 0);
}

TEST_F(SettingsCommandsTest, VerifiedUploadRetentionFallsBackToAsk) {
  EXPECT_EQ(call("get_verified_upload_local_retention"), ok(R"("ask")"));
  store()->set("verified_upload_local_retention", "archive");
  EXPECT_EQ(call("get_verified_upload_local_retention"), ok(R"("ask")"));
  EXPECT_EQ(call("set_verified_upload_local_retention", json{{"retention", "keep"}}), ok(R"("keep")"));
  EXPECT_EQ(call("get_verified_upload_local_retention"), ok(R"("keep")"));
  auto reply = call("set_verified_upload_local_retention", json{{"retention", "Keep"}});
  ASSERT_TRUE(reply && !reply->success);
  EXPECT_NE(reply->body.find("invalid args `retention`"), std::string::npos);
  EXPECT_EQ(stored("verified_upload_local_retention"), "keep");
}

TEST_F(SurfaceTest, PendingSettingsNavigationIsTakenOnce) {
  window::pending_settings_navigation().put({"audio", std::nullopt});
  EXPECT_EQ(call("take_pending_settings_navigation"), ok(R"({"tab":"audio","settingId":null})"));
  EXPECT_EQ(call("take_pending_settings_navigation"), ok("null"));
}

TEST_F(SurfaceTest, UpdateInstallLocationNamesTheRunningExecutable) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe").string();
  auto status = [&](std::string head, std::string message) {
    return ok(head + R"(,"appPath":null,"executablePath":)" + json(exe).dump() +
              R"(,"expectedDirectory":null,"message":)" + message + "}");
  };
  EXPECT_EQ(call("get_update_install_location_status"),
            status(R"({"canUpdate":false,"shouldWarn":true)", R"("Updates cannot be installed by this program.")"));
  // The system's package manager installs, and updates, the program.
  state.manage<platform::UpdateInstaller>(std::make_shared<platform::PackageManagedInstaller>());
  EXPECT_EQ(call("get_update_install_location_status"),
            status(R"({"canUpdate":false,"shouldWarn":false)", json(platform::kPackageManagedUpdateText).dump()));
  EXPECT_EQ(call("download_and_install_update"), failure(platform::kPackageManagedUpdateText));
}

TEST_F(SurfaceTest, ProcessSignalsReachTheirLoops) {
  ql::test::LogCapture log;
  const auto generation = app::bot_transcript_stream_generation().load();
  EXPECT_EQ(call("stop_quillory_bot_transcript"), ok("null"));
  EXPECT_EQ(call("stop_quillory_bot_transcript"), ok("null"));
  EXPECT_EQ(app::bot_transcript_stream_generation().load(), generation + 2);

  EXPECT_EQ(call("clear_meeting_recorded_latch"), ok("null"));
  EXPECT_TRUE(app::recorded_meeting_latch_clear_requested().exchange(false));
  EXPECT_TRUE(log.contains("[MeetingDetect] recorded-meeting latch clear requested (bot takeover retire)"));
}

TEST_F(SurfaceTest, BothScreenRecordingPermissionsShareOneRunner) {
  const auto* check = find_command("check_screen_recording_permission");
  const auto* request = find_command("request_screen_recording_permission");
  ASSERT_TRUE(check && request);
  EXPECT_EQ(check->run.run_inline, request->run.run_inline);
}

// ---- the bar windows ----
// The window layer's own tests cover the geometry; these show the commands
// reach it with their arguments and callers.

struct BarWindowsTest : SurfaceTest {
  ~BarWindowsTest() override {
    auto& g = window::bar_slots();
    g.floating_bar_window.set(std::nullopt);
    g.floating_bar_paint.set(std::nullopt);
    g.floating_bar_origin.set(std::nullopt);
    g.floating_bar_needs_placement.store(false);
    g.dictation_paint.set({});
    (void)window::pending_settings_navigation().take();
  }
  platform::PhysicalSize size_of(const std::string& label) { return shell.window(label)->size; }
};

TEST_F(BarWindowsTest, TheCallingWindowIsResized) {
  EXPECT_EQ(call("set_window_width", json{{"width", 420}}, "dictation"), ok("null"));
  EXPECT_EQ(size_of("dictation"), (platform::PhysicalSize{420, 60}));
  EXPECT_EQ(call("set_window_height", json{{"height", 96}}), ok("null"));
  EXPECT_EQ(size_of("main"), (platform::PhysicalSize{350, 96}));
  EXPECT_EQ(call("set_floating_bar_window", json{{"width", 300.5}, {"height", 72}}), ok("null"));
  EXPECT_EQ(size_of("main"), (platform::PhysicalSize{301, 72}));
  EXPECT_EQ(call("set_floating_bar_window", json{{"width", -3}, {"height", 72}}),
            failure("Failed to resize bar window: invalid window size -3x72"));
  for (json height : {json(-1), json(1.5), json(4294967296)}) {
    auto reply = call("set_window_height", json{{"height", height}});
    ASSERT_TRUE(reply && !reply->success) << height;
    EXPECT_NE(reply->body.find("invalid args `height`"), std::string::npos) << reply->body;
  }
}

TEST_F(BarWindowsTest, TheStyleIsAlwaysTheFloatingBar) {
  EXPECT_EQ(call("set_floating_bar_paint", json{{"width", 280}, {"height", -4}}), ok("null"));
  EXPECT_EQ(call("set_window_style", json{{"style", "notch"}}), ok("null"));
  EXPECT_EQ(call("get_window_style"), ok(R"("floating")"));
  auto stored = settings.open(home.app_data() / "settings.json").value()->get("window_style");
  EXPECT_EQ(stored, json("floating"));
  // Leaving the notch layout: no window size known yet, so the painted size
  // plus the margin.
  EXPECT_EQ(size_of("main"), (platform::PhysicalSize{304, 24}));
  EXPECT_EQ(call("set_floating_bar_window", json{{"width", 360}, {"height", 64}}), ok("null"));
  EXPECT_EQ(call("set_notch_mode", json{{"enabled", true}}), ok("null"));
  EXPECT_EQ(size_of("main"), (platform::PhysicalSize{360, 64})) << "no notch here: the bar stays floating";
  EXPECT_EQ(call("has_notch"), ok("false"));
  EXPECT_EQ(call("get_notch_info"),
            ok(R"({"has_notch":false,"notch_height":0.0,"notch_width":0.0,"screen_width":0.0,"left_area_width":0.0,"right_area_width":0.0})"));
  ql::test::LogCapture log;
  EXPECT_EQ(call("set_notch_expanded", json{{"expanded", true}}), ok("null"));
  EXPECT_TRUE(log.contains("[Notch] set_notch_expanded ignored: stored window style is 'floating', not 'notch'"));
}

TEST_F(BarWindowsTest, PaintAreasAreStoredEvenWhenEmpty) {
  EXPECT_EQ(call("set_dictation_paint", json{{"left", 10}, {"top", 0}, {"right", 5}, {"bottom", 8}}), ok("null"));
  auto paint = window::bar_slots().dictation_paint.get();
  EXPECT_EQ(paint.left, 10);
  EXPECT_FALSE(paint.present);
}

TEST_F(BarWindowsTest, DebugStateDescribesTheBarsThatExist) {
  platform::SimShell bare;
  bare.add_window("main", {.visible = true, .position = {12, -3}, .size = {350, 60}});
  platform::AppHandle bare_app{*runtime, bare, state, events, settings};
  install_command_surface(bare_app);
  auto rx = bare.invoke("get_window_debug_state", json::object(), "main");
  EXPECT_EQ(
      *rx.try_recv(),
      ok(R"({"main":{"visible":true,"x":12,"y":-3,"width":350,"height":60,"scaleFactor":1.0},"dictation":null})"));
}

TEST_F(BarWindowsTest, TheWindowCommandsReachTheirWindows) {
  EXPECT_EQ(call("is_main_window_visible"), ok("false"));
  EXPECT_EQ(call("toggle_main_window"), ok("true"));
  EXPECT_EQ(call("show_main_window", json{{"focus", nullptr}}), ok("null"));
  EXPECT_TRUE(shell.window("main")->focused);
  EXPECT_EQ(call("hide_main_window"), ok("null"));
  EXPECT_EQ(call("get_content_protected"), ok("true"));
  EXPECT_EQ(call("set_content_protected", json{{"protected", false}}), ok("null"));
  EXPECT_FALSE(shell.window("main")->content_protected);
  EXPECT_FALSE(call("set_content_protected", json::object())->success) << "\"protected\" is required";
  EXPECT_EQ(call("open_settings_window", json::object()), ok("null"));
  EXPECT_EQ(call("take_pending_settings_navigation"), ok(R"({"tab":null,"settingId":null})"));
  EXPECT_TRUE(shell.window("dashboard")->visible);
  EXPECT_EQ(call("open_dashboard_window"), ok("null"));
  EXPECT_EQ(call("open_meeting_debug_window"), ok("null"));
  EXPECT_EQ(call("close_meeting_debug_window"), ok("null"));
  EXPECT_FALSE(shell.window("meeting-debug")->visible);
  EXPECT_EQ(call("set_pending_dashboard_navigation", json{{"payload", {{"tab", "snippets"}}}}), ok("null"));
  EXPECT_EQ(call("take_pending_dashboard_navigation"), ok(R"({"tab":"snippets"})"));
  EXPECT_EQ(call("set_pending_dashboard_navigation", json{{"payload", nullptr}}), ok("null"));
  EXPECT_EQ(call("take_pending_dashboard_navigation"), ok("null"));
}

}  // namespace
}  // namespace ql::commands::test
