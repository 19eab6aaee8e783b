// Starting and stopping the detection loop and the three detection
// switches, on a fake loop and fake prompt-window operations.

#include <gtest/gtest.h>

#include "meeting/detection_control.hpp"
#include "meeting_fixture.hpp"

namespace ql::meeting::test {
namespace {

using ::ql::test::LogCapture;

class DetectionControlTest : public MeetingTest {
 protected:
  void start() {
    run([&] { return start_meeting_detection(*services, shared); });
  }
  Result<void> stop() {
    return run([&] { return stop_meeting_detection(*services, shared); });
  }
  Result<void> set_enabled(bool enabled) {
    return run([&] { return set_meeting_detection_enabled(*services, shared, enabled); });
  }
  bool loop_task_stored() {
    auto locked = shared->lock_blocking();
    return locked->meeting_detection_task.has_value() && locked->meeting_detection_run_flag != nullptr;
  }
  // A prompt on screen, as the loop would have shown it.
  void show_prompt() {
    window->set_exists(true, true);
    set_cell(&app::AppState::active_meeting_note_prompt,
             std::make_shared<const MeetingNotePrompt>(MeetingNotePrompt{"Zoom meeting detected", "", "Zoom", {}}));
  }
};

TEST_F(DetectionControlTest, SecondStartLeavesTheRunningLoopAlone) {
  LogCapture log;
  start();
  start();
  runtime->run_until_idle();
  EXPECT_EQ(loops->spawned, 1);
  EXPECT_EQ(loops->running(), 1);
  EXPECT_EQ(log.lines_with("[MeetingDetect] start_meeting_detection called").size(), 2u);
  EXPECT_EQ(log.lines_with("[MeetingDetect] Meeting detection started").size(), 1u);
  EXPECT_EQ(log.lines_with("[MeetingDetect] Already running").size(), 1u);
  ASSERT_TRUE(stop());
  EXPECT_EQ(loops->running(), 0);
}

TEST_F(DetectionControlTest, StartWithDetectionOffSpawnsNothing) {
  set_cell(&app::AppState::meeting_detection_enabled, false);
  LogCapture log;
  start();
  EXPECT_EQ(loops->spawned, 0);
  EXPECT_FALSE(loop_task_stored());
  EXPECT_TRUE(log.contains("[MeetingDetect] Detection disabled in settings; not starting"));
  EXPECT_FALSE(log.contains("Meeting detection started"));
}

TEST_F(DetectionControlTest, StartAfterTheLoopEndedByItselfSpawnsANewOne) {
  start();
  runtime->run_until_idle();
  loops->last().running->store(false);
  runtime->advance(20ms);
  ASSERT_EQ(loops->running(), 0);
  start();
  runtime->run_until_idle();
  EXPECT_EQ(loops->spawned, 2);
  EXPECT_EQ(loops->running(), 1);
  ASSERT_TRUE(stop());
}

TEST_F(DetectionControlTest, LoopGetsItsOwnReferencesToTheSharedCells) {
  start();
  runtime->run_until_idle();
  auto handles = loops->last();
  EXPECT_TRUE(handles.running->load());
  auto locked = shared->lock_blocking();
  EXPECT_EQ(handles.auto_record_on_meeting, locked->auto_record_on_meeting);
  EXPECT_EQ(handles.detection_mode, locked->detection_mode);
  EXPECT_EQ(handles.detection_sensitivity, locked->detection_sensitivity);
  EXPECT_EQ(handles.auto_record_threshold, locked->auto_record_threshold);
  EXPECT_EQ(handles.meeting_note_prompt_enabled, locked->meeting_note_prompt_enabled);
  EXPECT_EQ(handles.auto_stop_enabled, locked->auto_stop_enabled);
  EXPECT_EQ(handles.meeting_end_behavior, locked->meeting_end_behavior);
  EXPECT_EQ(handles.meeting_end_grace_period, locked->meeting_end_grace_period);
  EXPECT_EQ(handles.auto_meeting_end_fallback_grace_period, locked->auto_meeting_end_fallback_grace_period);
  EXPECT_EQ(handles.meeting_active, locked->meeting_active);
  EXPECT_EQ(handles.active_meeting_note_prompt, locked->active_meeting_note_prompt);
  EXPECT_EQ(handles.meeting_debug_events, locked->meeting_debug_events);
  EXPECT_EQ(handles.running, locked->meeting_detection_run_flag);
}

TEST_F(DetectionControlTest, AutoRecordChangeReachesTheRunningLoopWithoutARestart) {
  start();
  runtime->run_until_idle();
  recorder.clear();
  ASSERT_TRUE(run([&] { return set_auto_record_on_meeting(settings, shared, true); }));
  EXPECT_TRUE(loops->last().auto_record_on_meeting->get_blocking());
  EXPECT_EQ(loops->spawned, 1);
  EXPECT_TRUE(recorder.names().empty());
  EXPECT_EQ(stored()["auto_record_on_meeting"], true);
  EXPECT_TRUE(run([&] { return get_auto_record_on_meeting(shared); }));
  ASSERT_TRUE(stop());
}

TEST_F(DetectionControlTest, StopEndsTheLoopClearsTheMeetingAndClosesThePrompt) {
  start();
  runtime->run_until_idle();
  set_cell(&app::AppState::meeting_active, true);
  show_prompt();
  LogCapture log;
  ASSERT_TRUE(stop());
  EXPECT_EQ(loops->running(), 0);
  EXPECT_FALSE(loop_task_stored());
  EXPECT_FALSE(run([&] { return get_meeting_detection_status(shared); }));
  EXPECT_EQ(cell(&app::AppState::active_meeting_note_prompt), nullptr);
  EXPECT_FALSE(window->visible());
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-dismissed"});
  EXPECT_TRUE(log.contains("[MeetingDetect] stop_meeting_detection called"));
  EXPECT_TRUE(log.contains("[MeetingDetect] Meeting detection stopped"));
}

TEST_F(DetectionControlTest, StopWithoutALoopStillClearsAndReports) {
  set_cell(&app::AppState::meeting_active, true);
  LogCapture log;
  ASSERT_TRUE(stop());
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  EXPECT_TRUE(log.contains("[MeetingDetect] Meeting detection stopped"));
  EXPECT_TRUE(recorder.names().empty());  // no prompt window: nothing to dismiss
}

TEST_F(DetectionControlTest, StopWhosePromptCannotHideRepliesTheWindowError) {
  start();
  runtime->run_until_idle();
  show_prompt();
  window->fail_hide("hide failed");
  LogCapture log;
  EXPECT_EQ(stop(), fail("hide failed"));
  EXPECT_EQ(loops->running(), 0);
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  EXPECT_FALSE(log.contains("Meeting detection stopped"));
}

TEST_F(DetectionControlTest, SwitchingOffStopsTheLoopEmitsBothEventsAndStoresFalse) {
  start();
  runtime->run_until_idle();
  set_cell(&app::AppState::meeting_active, true);
  show_prompt();
  recorder.clear();
  ASSERT_TRUE(set_enabled(false));
  EXPECT_EQ(loops->running(), 0);
  EXPECT_FALSE(loop_task_stored());
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  EXPECT_EQ(cell(&app::AppState::active_meeting_note_prompt), nullptr);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"meeting-note-prompt-dismissed", "meeting-ended", "meeting-auto-hide"}));
  EXPECT_EQ(recorder.payloads_of("meeting-ended"), std::vector<nlohmann::json>{nullptr});
  EXPECT_EQ(recorder.payloads_of("meeting-auto-hide"), std::vector<nlohmann::json>{nullptr});
  EXPECT_EQ(stored()["meeting_detection_enabled"], false);
  EXPECT_FALSE(run([&] { return get_meeting_detection_enabled(shared); }));
}

TEST_F(DetectionControlTest, SwitchingOffWithoutALoopStillEmitsBothEvents) {
  ASSERT_TRUE(set_enabled(false));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"meeting-ended", "meeting-auto-hide"}));
}

// Detection off in memory with a loop still acting on meetings would be
// the worst of both: the loop stops however storing the switch went.
TEST_F(DetectionControlTest, SwitchingOffStopsTheLoopEvenWhenTheSaveFails) {
  start();
  runtime->run_until_idle();
  set_cell(&app::AppState::meeting_active, true);
  fail_saves("disk full");
  recorder.clear();
  EXPECT_EQ(set_enabled(false), fail("disk full"));
  EXPECT_EQ(loops->running(), 0);
  EXPECT_FALSE(loop_task_stored());
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  EXPECT_FALSE(cell(&app::AppState::meeting_detection_enabled));
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"meeting-ended", "meeting-auto-hide"}));
  EXPECT_FALSE(stored().contains("meeting_detection_enabled"));
}

TEST_F(DetectionControlTest, SwitchingOffStopsTheLoopEvenWhenTheStoreCannotOpen) {
  fail_opens();
  start();
  runtime->run_until_idle();
  EXPECT_EQ(set_enabled(false), fail("Failed to get settings store: " + open_error()));
  EXPECT_EQ(loops->running(), 0);
  EXPECT_FALSE(loop_task_stored());
}

TEST_F(DetectionControlTest, SwitchingOffWithAStuckPromptSendsNoEvent) {
  show_prompt();
  window->fail_hide("hide failed");
  recorder.clear();
  EXPECT_EQ(set_enabled(false), fail("hide failed"));
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-dismissed"});
  EXPECT_EQ(stored()["meeting_detection_enabled"], false);
}

TEST_F(DetectionControlTest, SwitchingOnOnlyStores) {
  set_cell(&app::AppState::meeting_detection_enabled, false);
  ASSERT_TRUE(set_enabled(true));
  EXPECT_EQ(stored()["meeting_detection_enabled"], true);
  EXPECT_EQ(loops->spawned, 0);
  EXPECT_TRUE(recorder.names().empty());
  start();
  runtime->run_until_idle();
  EXPECT_EQ(loops->spawned, 1);
  ASSERT_TRUE(stop());
}

TEST_F(DetectionControlTest, SwitchLogLinesPrintTheNewValue) {
  LogCapture log;
  ASSERT_TRUE(set_enabled(true));
  ASSERT_TRUE(run([&] { return set_auto_record_on_meeting(settings, shared, false); }));
  ASSERT_TRUE(run([&] { return set_meeting_note_prompt_enabled(*services, shared, true); }));
  EXPECT_TRUE(log.contains("[MeetingDetect] set_meeting_detection_enabled: true"));
  EXPECT_TRUE(log.contains("[MeetingDetect] set_auto_record_on_meeting: false"));
  EXPECT_TRUE(log.contains("[MeetingDetect] set_meeting_note_prompt_enabled: true"));
}

TEST_F(DetectionControlTest, PromptSwitchOffClosesThePromptOnceStored) {
  show_prompt();
  ASSERT_TRUE(run([&] { return set_meeting_note_prompt_enabled(*services, shared, false); }));
  EXPECT_FALSE(run([&] { return get_meeting_note_prompt_enabled(shared); }));
  EXPECT_EQ(stored()["meeting_note_prompt_enabled"], false);
  EXPECT_EQ(cell(&app::AppState::active_meeting_note_prompt), nullptr);
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"meeting-note-prompt-dismissed"});

  // Switching it on shows nothing by itself.
  ASSERT_TRUE(run([&] { return set_meeting_note_prompt_enabled(*services, shared, true); }));
  EXPECT_EQ(window->ops(), std::vector<std::string>{"hide"});
}

TEST_F(DetectionControlTest, PromptSwitchOffThatCannotBeStoredLeavesThePrompt) {
  show_prompt();
  fail_saves("read-only");
  EXPECT_EQ(run([&] { return set_meeting_note_prompt_enabled(*services, shared, false); }), fail("read-only"));
  EXPECT_FALSE(cell(&app::AppState::meeting_note_prompt_enabled));
  EXPECT_NE(cell(&app::AppState::active_meeting_note_prompt), nullptr);
  EXPECT_TRUE(window->visible());
}

TEST_F(DetectionControlTest, FlagSettersReplyTheStoreErrorsButKeepTheValue) {
  fail_opens();
  const std::string open_failure = "Failed to get settings store: " + open_error();
  EXPECT_EQ(run([&] { return set_auto_record_on_meeting(settings, shared, true); }), fail(open_failure));
  EXPECT_TRUE(run([&] { return get_auto_record_on_meeting(shared); }));
}

}  // namespace
}  // namespace ql::meeting::test
