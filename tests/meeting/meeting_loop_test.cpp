// The meeting-detection loop on the manual clock: meetings starting with a
// suggestion or an automatic start, the confidence upgrade and the restart
// cool-down, the end windows of the fixed and auto behaviours with the
// automatic stop, and the ticks it skips or pauses.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/process_signals.hpp"
#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "loop_fixture.hpp"
#include "meeting/meeting_loop.hpp"
#include "support/log_capture.hpp"

namespace ql::meeting::test {
namespace {

// Feeds scripted detector answers to the meeting-detection loop on a manual clock and checks the
// events it emits, the shared state it leaves and the lines it logs. A fixture class fixes the
// automatic recording switch, the end behaviour and the grace window; a test then sets cells and
// the first answer, calls start(), which runs the first tick, and changes answers between
// advances. Time bounds follow from the tick spacing: 3 s during a meeting, longer when idle.
// Tests with a database must also settle its reads before moving the clock on, and those that
// touch process-wide flags or marks have to put them back.
app::AppSettings loop_settings(bool auto_record, app::MeetingEndBehavior end, std::uint64_t grace = 30) {
  app::AppSettings s;
  s.auto_record_on_meeting = auto_record;
  s.meeting_end_behavior = end;
  s.meeting_end_grace_period = grace;
  // The fixed delay and the fallback of the auto behaviour get the same number, so a fixture
  // states its window once whichever behaviour it picks.
  s.auto_meeting_end_fallback_grace_period = grace;
  return s;
}

// An automatic stop, then a new meeting 60 s later with `method`.
// Returns the times of the stop, the meeting's start and its automatic
// start.
struct RestartTimes {
  Instant stop;
  Instant detected;
  Instant auto_start;
};

// Automatic recording is on, and a 15 s fixed window lets the first meeting end well inside the 30
// s that restart_after_auto_stop() allows for it.
class AutoRecordLoopTest : public MeetingLoopTest {
 protected:
  AutoRecordLoopTest() : MeetingLoopTest(loop_settings(true, app::MeetingEndBehavior::Fixed, 15)) {}

  // Plays two meetings in a row: the first is recorded and ends with an automatic stop, the second
  // appears 60 s after that stop with the given method. The callers compare the returned instants
  // to see whether the restart cool-down held the second start back.
  RestartTimes restart_after_auto_stop(const char* method) {
    // The recording has to be current before the loop starts. Without it the strong signal would
    // start one by itself, and the later wait for one auto-start event would be met by the first
    // meeting.
    set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
    pass->set(signal("network+mic", 0.9f, true));
    start();
    runtime->advance(3s);
    pass->set(MeetingInfo{});
    // EXPECT is used because ASSERT cannot return from a function with a result. If an event is
    // missing, at() throws instead of reading past the end.
    EXPECT_TRUE(advance_until([&] { return count("auto-stop-recording") == 1; }, 30s));
    const Instant stop = events_named("auto-stop-recording").at(0).at;
    // The recording keeps the ticks at 3 s until the front end has stopped
    // it; the next meeting is seen 60 s after the automatic stop.
    runtime->advance(58s);
    // The id is cleared at 58 s, between the ticks at 57 s and 60 s, so the tick at 60 s is the
    // first to see both no recording and the new signal.
    set_cell(&app::AppState::current_recording_id, std::optional<std::string>());
    MeetingInfo next = signal(method, 0.9f, true);
    if (std::string_view(method) == "browser_url") next.meeting_url = "https://meet.google.com/abc-defg-hij";
    pass->set(next);
    EXPECT_TRUE(advance_until([&] { return count("auto-start-recording") == 1; }, 120s));
    // Index 1 is the second meeting's detection, since the first meeting was detected too. The
    // auto-start has index 0 because the recorded first meeting produced none.
    return {stop, events_named("meeting-detected").at(1).at, events_named("auto-start-recording").at(0).at};
  }
};

TEST_F(AutoRecordLoopTest, AConfidenceThatRisesTwoTicksLaterStartsTheRecordingByUpgrade) {
  // Low sensitivity detects from 0.40 while the recording threshold stays at Medium, 0.60. A
  // confidence of 0.55 therefore opens a meeting without starting a recording.
  set_cell(&app::AppState::detection_sensitivity, app::DetectionLevel::Low);
  // The script answers ticks 1 and 2, and the steady answer takes over from tick 3. With ticks at
  // 0, 3 and 6 s the rise to 0.90 is seen 6 s after the first pass.
  pass->script = {signal("app+mic", 0.55f, true), signal("app+mic", 0.55f, true)};
  pass->steady = signal("network+mic", 0.9f, true);
  start();
  EXPECT_EQ(count("meeting-detected"), 1u);
  EXPECT_EQ(count("meeting-suggest-recording"), 1u);
  EXPECT_EQ(count("auto-start-recording"), 0u);
  EXPECT_TRUE(cell(&app::AppState::meeting_active));
  // "app+mic" does not name its application: the prompt is the generic one.
  auto prompt = cell(&app::AppState::active_meeting_note_prompt);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "Meeting detected");
  EXPECT_EQ(window->ops(), std::vector<std::string>{"create_or_show"});

  runtime->advance(3s);
  EXPECT_EQ(count("auto-start-recording"), 0u);
  runtime->advance(3s);
  auto starts = events_named("auto-start-recording");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_DOUBLE_EQ(seconds_between(pass->calls.front(), starts[0].at), 6.0);
  EXPECT_EQ(starts[0].payload["triggerStage"], "confidence-upgraded");
  EXPECT_EQ(starts[0].payload["eventType"], "auto-start");
  EXPECT_EQ(starts[0].payload["reason"],
            "Auto-start fired because confidence upgraded and Zoom hit confidence 0.90 via network+mic, meeting the "
            "medium auto-record threshold (0.60).");
  auto events = ring();
  ASSERT_EQ(events.size(), 1u);
  // The event sent to the front end and the entry kept in the ring must be the same record;
  // comparing the whole serialized form catches a field that is set in just one of them.
  EXPECT_EQ(starts[0].payload, nlohmann::json(app::serialize_meeting_debug_event(events[0]).value()));
  EXPECT_EQ(events[0].tick, 3u);
  // The "previous" fields describe tick 2: the meeting was already active, but 0.55 was under
  // 0.60. That pair is what makes this start an upgrade rather than a new meeting.
  EXPECT_TRUE(events[0].previous_meeting_active);
  EXPECT_FALSE(events[0].previous_above_auto_threshold);
  EXPECT_FALSE(events[0].recording_id_before.has_value());
  // The suggestion is not repeated and no second start follows while the
  // cool-downs run.
  runtime->advance(12s);
  // Four more ticks at 0.90 pass in these 12 s, and neither count may grow.
  EXPECT_EQ(count("meeting-suggest-recording"), 1u);
  EXPECT_EQ(count("auto-start-recording"), 1u);
}

TEST_F(AutoRecordLoopTest, AStrongSignalAtTheStartRecordsAtOnceWithoutAPrompt) {
  pass->set(signal("network+mic", 0.9f, true));
  start();
  auto starts = events_named("auto-start-recording");
  ASSERT_EQ(starts.size(), 1u);
  // With 0.90 on the very first tick, the detection and the crossing of the threshold coincide, so
  // the stage is the detection itself and no suggestion is needed.
  EXPECT_EQ(starts[0].payload["triggerStage"], "meeting-detected");
  EXPECT_EQ(starts[0].payload["reason"],
            "Auto-start fired because meeting became active and Zoom hit confidence 0.90 via network+mic, meeting the "
            "medium auto-record threshold (0.60).");
  EXPECT_EQ(count("meeting-suggest-recording"), 0u);
  EXPECT_TRUE(window->ops().empty());
  // The front end never started a recording: a re-offer follows once the
  // five ticks of the cool-down have run, and then every 30 s.
  runtime->advance(15s);
  auto all = events_named("auto-start-recording");
  ASSERT_EQ(all.size(), 2u);
  // Five ticks of 3 s make the 15 s to the first re-offer. The exact comparison works because the
  // manual clock moves by whole steps.
  EXPECT_DOUBLE_EQ(seconds_between(all[0].at, all[1].at), 15.0);
  EXPECT_EQ(all[1].payload["triggerStage"], "steady-state-reoffer");
  // A re-offer has its own stage but reuses the wording of the first start, so the two kinds can
  // be told apart by triggerStage and not by the reason.
  EXPECT_NE(all[1].payload["reason"].get<std::string>().find("because meeting became active"), std::string::npos);
  runtime->advance(30s);
  all = events_named("auto-start-recording");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_DOUBLE_EQ(seconds_between(all[1].at, all[2].at), 30.0);
}

TEST_F(AutoRecordLoopTest, AMeetingSoonAfterAnAutomaticStopWaitsForTheRestartCooldown) {
  ::ql::test::LogCapture log;
  const auto t = restart_after_auto_stop("network+mic");
  EXPECT_DOUBLE_EQ(seconds_between(t.stop, t.detected), 60.0);
  // The cool-down is 120 s from the stop, not from the new detection. The start then falls on the
  // first tick after it, at most 3 s later, which gives the upper bound of 123.
  EXPECT_GE(seconds_between(t.stop, t.auto_start), 120.0);
  EXPECT_LE(seconds_between(t.stop, t.auto_start), 123.0);
  // The confidence is 0.90 throughout the second meeting, yet its delayed start is reported as an
  // upgrade: the detection stage had already passed while the start was held back.
  EXPECT_EQ(events_named("auto-start-recording").at(0).payload["triggerStage"], "confidence-upgraded");
  EXPECT_EQ(count("meeting-suggest-recording"), 1u);
  // About twenty ticks pass while the start is deferred, but the deferral is logged a single time.
  EXPECT_EQ(log.lines_with("Auto-start deferred by restart cooldown; will re-evaluate once it expires").size(), 1u);
  // While a recording ran during the first meeting, nothing started by itself.
  EXPECT_TRUE(log.contains("Auto-record suppressed because recording Some(\"rec_1\") is already active or start is in "
                           "progress (None)"));
}

TEST_F(AutoRecordLoopTest, ABrowserAddressIsNotHeldBackByTheRestartCooldown) {
  const auto t = restart_after_auto_stop("browser_url");
  // The meeting is seen 60 s after the stop, in the middle of the 120 s cool-down, and the
  // recording starts on that same tick.
  EXPECT_DOUBLE_EQ(seconds_between(t.stop, t.auto_start), 60.0);
  EXPECT_EQ(t.auto_start, t.detected);
  EXPECT_EQ(events_named("auto-start-recording").at(0).payload["triggerStage"], "meeting-detected");
}

// The line that goes with a suggestion says why no recording started.
TEST_F(AutoRecordLoopTest, TheSuggestionSaysWhyNoRecordingStarted) {
  ::ql::test::LogCapture log;
  // The signal is strong enough to record, so switching automatic recording off is the one thing
  // left that can explain the suggestion, and the log must not blame the threshold.
  set_cell(&app::AppState::auto_record_on_meeting, false);
  pass->set(signal("network+mic", 0.9f, true));
  start();
  EXPECT_EQ(count("meeting-suggest-recording"), 1u);
  EXPECT_TRUE(log.contains("[MeetingDetect] Auto-record is off (confidence 0.90) - showing recording suggestion"));
  EXPECT_FALSE(log.contains("below auto-record threshold"));
}

TEST_F(AutoRecordLoopTest, ASignalThatCannotStartARecordingSaysSo) {
  ::ql::test::LogCapture log;
  set_cell(&app::AppState::detection_sensitivity, app::DetectionLevel::Low);
  // Lowering the recording threshold as well lets 0.55 pass it. What still prevents a start is the
  // method "app+mic", and the logged reason has to say that.
  set_cell(&app::AppState::auto_record_threshold, app::DetectionLevel::Low);
  pass->set(signal("app+mic", 0.55f, true));
  start();
  EXPECT_EQ(count("meeting-suggest-recording"), 1u);
  EXPECT_EQ(count("auto-start-recording"), 0u);
  EXPECT_TRUE(log.contains("[MeetingDetect] Signal Some(\"app+mic\") cannot start a recording by itself (confidence "
                           "0.55) - showing recording suggestion"));
}

TEST_F(AutoRecordLoopTest, AConfidenceBelowTheThresholdSaysSo) {
  ::ql::test::LogCapture log;
  set_cell(&app::AppState::detection_sensitivity, app::DetectionLevel::Low);
  // The same 0.55 as in the test above, but with the recording threshold left at Medium: the
  // confidence is now the reason given, ahead of the method.
  pass->set(signal("app+mic", 0.55f, true));
  start();
  EXPECT_TRUE(log.contains("[MeetingDetect] Confidence (0.55) below auto-record threshold (Medium) - showing recording "
                           "suggestion"));
}

// Automatic recording is off here, so a detected meeting leads to a suggestion, and tests that
// need a recording set its id themselves.
class FixedEndLoopTest : public MeetingLoopTest {
 protected:
  FixedEndLoopTest() : MeetingLoopTest(loop_settings(false, app::MeetingEndBehavior::Fixed, 30)) {}

  // A library holding `row`, whose recording is the current one.
  void record_into_library(const db::Recording& row) {
    // The order matters: the file is seeded, opened on the manual runtime and given its row before
    // the id becomes current, so the id never names a row that is absent. Callers do this before
    // start(), so the first tick can already read the row.
    db::test::seed_library(library.path());
    auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(opened) << opened.error().message;
    database = std::make_shared<db::Database>(std::move(*opened));
    ASSERT_TRUE(runtime->block_on(db::insert_recording(*database, row)));
    set_cell(&app::AppState::current_recording_id, std::optional<std::string>(row.id));
  }
  ::ql::test::TempDir library;
};

TEST_F(FixedEndLoopTest, TheMeetingEndsAfterTheGraceWindowAndStopsTheRecording) {
  ::ql::test::LogCapture log;
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  pass->set(signal("network+mic", 0.9f, true));
  start();
  runtime->advance(3s);
  // The last tick with a signal has just run at 3 s. The window opens at the next one, 6 s, and is
  // full at 36 s, so the end comes up to 33 s after this instant though the window itself is 30 s.
  const Instant gone = now();
  pass->set(MeetingInfo{});
  ASSERT_TRUE(advance_until([&] { return count("meeting-ended") == 1; }, 40s));
  const double after = seconds_between(gone, events_named("meeting-ended")[0].at);
  EXPECT_GE(after, 30.0);
  EXPECT_LE(after, 33.0);
  // The front end receives the end of the meeting first, then the request to stop, then the one to
  // hide.
  EXPECT_EQ(sequence({"meeting-ended", "auto-stop-recording", "meeting-auto-hide"}),
            (std::vector<std::string>{"meeting-ended", "auto-stop-recording", "meeting-auto-hide"}));
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  auto stop = events_named("auto-stop-recording")[0].payload;
  EXPECT_EQ(stop["eventType"], "auto-stop");
  EXPECT_EQ(stop["triggerStage"], "meeting-ended");
  EXPECT_EQ(stop["gracePeriodSeconds"], 30);
  EXPECT_EQ(stop["graceElapsedSeconds"], 30);
  EXPECT_EQ(stop["recordingId"], "rec_1");
  EXPECT_EQ(stop["recordingIdBefore"], "rec_1");
  // The confidence and method are those of the tick that ended the meeting. An empty MeetingInfo
  // has neither, hence 0.00 and "unknown detector".
  EXPECT_EQ(stop["reason"],
            "Auto-stop fired on unconfirmed-meeting-fallback after 30s of the 30s grace window (confidence 0.00, method "
            "unknown detector).");
  // The whole object is compared, so a new evidence field has to be added here as well. Under the
  // fixed behaviour the evidence is reported, but the window length does not depend on it.
  EXPECT_EQ(stop["meetingEvidence"],
            (nlohmann::json{{"decision", "Unknown"},
                            {"endBehavior", "fixed"},
                            {"exactHostTerminated", false},
                            {"hasMeetingIdentity", false},
                            {"sdkPresence", "Unknown"},
                            {"sdkReason", "no-meeting-identity"},
                            {"tabPresence", "Unknown"}}));
  EXPECT_EQ(ring().size(), 1u);
  EXPECT_TRUE(log.contains("[MeetingLifecycle] confirming-end recording=Some(\"rec_1\") evidence=Unknown grace=30s"));
  EXPECT_TRUE(log.contains("[MeetingDetect] Meeting ended after 30s grace period (confidence: 0.00)"));
  EXPECT_TRUE(log.contains("[MeetingLifecycle] auto-stop recording=Some(\"rec_1\") evidence=Unknown elapsed=30s grace=30s"));
}

TEST_F(FixedEndLoopTest, ASignalThatReturnsInsideTheWindowKeepsTheMeeting) {
  ::ql::test::LogCapture log;
  pass->set(signal("network+mic", 0.9f, true));
  start();
  pass->set(MeetingInfo{});
  // The window opened at 3 s, so 18 s of its 30 s have run at this point.
  runtime->advance(21s);
  pass->set(signal("network+mic", 0.6f, true));
  // Had the old window kept running, it would have closed at 33 s. Staying active until 51 s shows
  // that the returning signal discarded it.
  runtime->advance(30s);
  EXPECT_EQ(count("meeting-ended"), 0u);
  EXPECT_TRUE(cell(&app::AppState::meeting_active));
  EXPECT_TRUE(log.contains("[MeetingDetect] Confidence recovered during grace period (0.60), meeting continues"));
  // No recording when it ends: nothing to stop.
  pass->set(MeetingInfo{});
  ASSERT_TRUE(advance_until([&] { return count("meeting-ended") == 1; }, 40s));
  // The hide event goes out at the end of a meeting whether or not there was a recording; the stop
  // request needs one.
  EXPECT_EQ(count("auto-stop-recording"), 0u);
  EXPECT_EQ(count("meeting-auto-hide"), 1u);
  EXPECT_TRUE(log.contains("[MeetingDetect] Auto-stop disabled, recording will continue"));
  EXPECT_EQ(cell(&app::AppState::active_meeting_note_prompt), nullptr);
}

TEST_F(FixedEndLoopTest, AppStateHeldElsewhereSkipsTicksAndEmitsNothing) {
  start();
  ASSERT_EQ(pass->count(), 1);
  // The first idle wait is 5 s, so the second tick is still 1 s away when the state gets locked.
  runtime->advance(4s);
  pass->set(signal("network+mic", 0.9f, true));
  {
    // The lock is held by the test while the clock moves. The loop must give up the tick instead
    // of waiting for it, or advancing the clock would never let it continue.
    auto held = shared->lock_blocking();
    runtime->advance(1s);
    runtime->advance(1s);
    // The tick due at 5 s was skipped before it reached the detection pass, so the new signal has
    // not even been asked for.
    EXPECT_EQ(pass->count(), 1);
    EXPECT_TRUE(timed.empty());
  }
  ASSERT_TRUE(advance_until([&] { return count("meeting-detected") == 1; }, 1s, 50ms));
  // A skipped tick is tried again within a second of the release, and the missed ones are not made
  // up: the count rises by one.
  EXPECT_EQ(pass->count(), 2);
}

// The auto behaviour chooses its window from the evidence; the 30 s given here are used when
// nothing more exact is known.
class AutoEndLoopTest : public MeetingLoopTest {
 protected:
  AutoEndLoopTest() : MeetingLoopTest(loop_settings(false, app::MeetingEndBehavior::Auto, 30)) {}
};

TEST_F(AutoEndLoopTest, WithoutEvidenceTheMeetingEndsAfterTheFallbackGrace) {
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  pass->set(signal("network+mic", 0.9f, true));
  start();
  runtime->advance(30s);
  EXPECT_EQ(count("meeting-ended"), 0u);
  // The fixed window and the auto fallback are timed alike: the window opens at the next tick and
  // is checked on ticks, hence 30 to 33 s.
  const Instant gone = now();
  pass->set(MeetingInfo{});
  ASSERT_TRUE(advance_until([&] { return count("auto-stop-recording") == 1; }, 40s));
  const double after = seconds_between(gone, events_named("meeting-ended").at(0).at);
  EXPECT_GE(after, 30.0);
  EXPECT_LE(after, 33.0);
  auto stop = events_named("auto-stop-recording")[0].payload;
  EXPECT_EQ(stop["gracePeriodSeconds"], 30);
  EXPECT_EQ(stop["meetingEvidence"]["endBehavior"], "auto");
}

TEST_F(AutoEndLoopTest, TheSdkHoldsTheMeetingUntilItReportsItClosed) {
  const std::string url = "https://zoom.us/j/1234567";
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  MeetingInfo browser = signal("browser_url", 0.95f, true);
  browser.meeting_url = url;
  pass->set(browser);
  // The address links the signal to the SDK's view of the same meeting. While that view is
  // "present", a missing signal is not taken as an end.
  sdk->set_presence(url, {MeetingPresence::present(), "sdk-meeting-observed"});
  start();
  runtime->advance(3s);
  pass->set(MeetingInfo{});
  // Four times the 30 s window passes without any signal, so it is the SDK's answer alone that
  // keeps the meeting.
  runtime->advance(120s);
  EXPECT_EQ(count("meeting-ended"), 0u);
  const Instant closed = now();
  sdk->set_presence(url, {MeetingPresence::absent("sdk-meeting-closed"), "sdk-meeting-closed"});
  ASSERT_TRUE(advance_until([&] { return count("auto-stop-recording") == 1; }, 40s));
  // The 30 s count from the closure and not from the loss of the signal two minutes earlier;
  // otherwise the meeting would end at the next tick.
  EXPECT_GE(seconds_between(closed, events_named("meeting-ended").at(0).at), 30.0);
  auto stop = events_named("auto-stop-recording")[0].payload;
  // Confirmed evidence replaces "unconfirmed-meeting-fallback" in the reason, while confidence and
  // method still describe the empty signal.
  EXPECT_EQ(stop["reason"],
            "Auto-stop fired on sdk-meeting-closed after 30s of the 30s grace window (confidence 0.00, method unknown "
            "detector).");
  EXPECT_EQ(stop["meetingEvidence"]["decision"], "Absent(\"sdk-meeting-closed\")");
  EXPECT_EQ(stop["meetingEvidence"]["sdkPresence"], "Absent(\"sdk-meeting-closed\")");
  EXPECT_EQ(stop["meetingEvidence"]["hasMeetingIdentity"], true);
}

TEST_F(AutoEndLoopTest, AClosureTheSdkReportsBeforeThisJoinIsNoEvidence) {
  ::ql::test::LogCapture log;
  const std::string url = "https://zoom.us/j/1234567";
  MeetingInfo browser = signal("browser_url", 0.95f, true);
  browser.meeting_url = url;
  pass->set(browser);
  sdk->set_presence(url, {MeetingPresence::absent("sdk-meeting-closed"), "sdk-meeting-closed"});
  start();
  // The SDK's closure blanks the address's signal before any meeting.
  EXPECT_EQ(count("meeting-detected"), 0u);
  // Once the SDK no longer claims a closure, the same address counts again, and the next idle
  // tick, 5 s later, detects the meeting.
  sdk->set_presence(url, {MeetingPresence::unknown(), "no-matching-sdk-meeting"});
  ASSERT_TRUE(advance_until([&] { return count("meeting-detected") == 1; }, 10s));
  sdk->set_presence(url, {MeetingPresence::absent("sdk-meeting-closed"), "sdk-meeting-closed"});
  // Twice the window passes. The closure is reported again after the detection, but the loop
  // assigns it to the time before this join, as the logged sdkReason shows.
  runtime->advance(60s);
  // The signal still holds it.
  EXPECT_EQ(count("meeting-ended"), 0u);
  EXPECT_TRUE(log.contains("\"sdkReason\":\"sdk-closure-before-current-join\""));
}

TEST_F(AutoEndLoopTest, AMeetingWhoseHostProcessEndsClosesAfterFiveSeconds) {
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  MeetingInfo zoom = signal("network+mic", 0.9f, true);
  // The process id ties the meeting to one host process, which the loop then looks for in the
  // workspace snapshot.
  zoom.probe_candidate_pid = 4321;
  workspace->set_snapshot({{{4321, false, false}}, std::nullopt});
  pass->set(zoom);
  start();
  runtime->advance(30s);
  pass->set(MeetingInfo{});
  runtime->advance(30s);
  EXPECT_EQ(count("meeting-ended"), 0u);  // the host still runs
  const Instant exited = now();
  // An empty snapshot no longer lists 4321, which the loop reads as the exact host having ended.
  workspace->set_snapshot({});
  ASSERT_TRUE(advance_until([&] { return count("auto-stop-recording") == 1; }, 12s));
  const double after = seconds_between(exited, events_named("meeting-ended").at(0).at);
  // The exit is noticed at the next tick, up to 3 s later. The 5 s window then runs and is checked
  // every 3 s, so it closes on the tick 6 s after it opened: 3 + 6 gives the bound of 9.
  EXPECT_GE(after, 5.0);
  EXPECT_LE(after, 9.0);
  auto stop = events_named("auto-stop-recording")[0].payload;
  // The short confirmation window is reported in place of the 30 s fallback.
  EXPECT_EQ(stop["gracePeriodSeconds"], 5);
  EXPECT_EQ(stop["reason"],
            "Auto-stop fired because the exact native meeting host terminated and the signal stayed gone through the "
            "5s confirmation window.");
  EXPECT_EQ(stop["meetingEvidence"]["exactHostTerminated"], true);
}

TEST_F(AutoEndLoopTest, AHostedCaptureThatCompletedEndsTheMeetingAfterTheFallbackGrace) {
  // The completion mark outlives the test, and a failed ASSERT returns early; clearing it in a
  // destructor covers both ways out.
  struct ClearMark {
    ~ClearMark() { meeting_capture_completion_mark().clear(); }
  } clear_mark;
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  pass->set(signal("network+mic", 0.9f, true));
  start();
  runtime->advance(9s);
  // A completion marked for another recording is no end signal.
  meeting_capture_completion_mark().set("rec_other", true, now());
  // With a matching id, 40 s would be enough for the 30 s window to close, so the absence of an
  // end shows that the id was compared.
  runtime->advance(40s);
  EXPECT_EQ(count("meeting-ended"), 0u);
  const Instant completed = now();
  // The signal stays at 0.90 all the while. The completion mark for the current recording
  // outweighs it and opens the window by itself.
  meeting_capture_completion_mark().set("rec_1", true, completed);
  ASSERT_TRUE(advance_until([&] { return count("auto-stop-recording") == 1; }, 40s));
  const double after = seconds_between(completed, events_named("meeting-ended").at(0).at);
  EXPECT_GE(after, 30.0);
  EXPECT_LE(after, 33.0);
  auto stop = events_named("auto-stop-recording")[0].payload;
  EXPECT_EQ(stop["meetingEvidence"]["decision"], "Absent(\"hosted-bot-completed\")");
  // The method and confidence are present this time, unlike in the other endings, because the
  // signal never went away.
  EXPECT_EQ(stop["reason"],
            "Auto-stop fired on hosted-bot-completed after 30s of the 30s grace window (confidence 0.90, method "
            "network+mic).");
}

TEST_F(FixedEndLoopTest, ThePromptTakesTheApplicationsNameOnceASignalNamesIt) {
  // "app+mic" does not name its application; "network+mic" does.
  pass->script = {signal("app+mic", 0.9f, true)};
  // The script holds one answer, so the first tick gives the generic title and the tick at 3 s
  // brings the name.
  pass->steady = signal("network+mic", 0.9f, true);
  start();
  auto prompt = cell(&app::AppState::active_meeting_note_prompt);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "Meeting detected");
  EXPECT_EQ(count("meeting-note-prompt-updated"), 1u);
  runtime->advance(3s);
  prompt = cell(&app::AppState::active_meeting_note_prompt);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "Zoom meeting detected");
  EXPECT_EQ(prompt->subtitle, "Open notes while Zoom is active");
  auto updates = events_named("meeting-note-prompt-updated");
  // The count includes the first, generic prompt; the entry at index 1 is the renamed one.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].payload["app_name"], "Zoom");
  // The window is only shown once; the same name changes nothing later.
  runtime->advance(9s);
  EXPECT_EQ(count("meeting-note-prompt-updated"), 2u);
  EXPECT_EQ(window->ops(), std::vector<std::string>{"create_or_show"});
}

TEST_F(FixedEndLoopTest, ADictationPausesDetectionWithoutEndingTheMeetingByEvent) {
  pass->set(signal("network+mic", 0.9f, true));
  start();
  ASSERT_TRUE(cell(&app::AppState::meeting_active));
  // This flag is shared by the whole process. The checks up to its reset are EXPECTs, which do not
  // return, so it cannot stay set for the next test.
  warm_mic_armed_flag().store(true);
  const int calls = pass->count();
  runtime->advance(3s);
  runtime->advance(5s);
  // A paused tick stops before the detection pass, so the strong signal is not looked at for these
  // 8 s.
  EXPECT_EQ(pass->count(), calls);
  EXPECT_EQ(count("meeting-ended"), 0u);
  EXPECT_TRUE(cell(&app::AppState::meeting_active));  // the shared flag is left alone
  warm_mic_armed_flag().store(false);
  // Paused ticks come every second; the next one passes again and starts
  // the meeting afresh.
  runtime->advance(1s);
  EXPECT_EQ(pass->count(), calls + 1);
  // The loop forgot its own meeting when it paused, though the shared flag stayed true and no end
  // was announced. The next pass therefore counts as a new detection.
  EXPECT_EQ(count("meeting-detected"), 2u);
}

TEST_F(FixedEndLoopTest, ASnippetRecordingIsNeverAMeeting) {
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("snippet_42"));
  pass->set(signal("network+mic", 0.9f, true));
  start();
  runtime->advance(10s);
  // The id is enough to skip the tick before any detection runs, so the strong signal has no
  // effect.
  EXPECT_EQ(pass->count(), 0);
  EXPECT_TRUE(timed.empty());
}

TEST_F(FixedEndLoopTest, IdleTicksBackOffAndABusyTickResetsTheCount) {
  start();
  runtime->advance(80s);
  std::vector<double> at;
  for (auto t : pass->calls) at.push_back(seconds_between(pass->calls.front(), t));
  // The gaps are 5, 15, 30 and 30 s: the wait grows with the number of idle ticks in a row and
  // then stays at 30.
  EXPECT_EQ(at, (std::vector<double>{0, 5, 20, 50, 80}));
  pass->set(signal("network+mic", 0.9f, true));
  runtime->advance(30s);  // the tick at 110 s starts a meeting
  pass->set(MeetingInfo{});
  ASSERT_TRUE(advance_until([&] { return count("meeting-ended") == 1; }, 40s));
  // The busy ticks reset the back-off: the first idle wait is 5 s again.
  const int calls = pass->count();
  // The end is emitted on a tick, so its time is also the start of the following wait.
  const Instant ended = events_named("meeting-ended")[0].at;
  runtime->advance(5s);
  // Without the reset the wait after the end would be 30 s and no pass would run within these 5 s.
  EXPECT_EQ(pass->count(), calls + 1);
  EXPECT_DOUBLE_EQ(seconds_between(ended, pass->calls.back()), 5.0);
}

TEST_F(FixedEndLoopTest, DetectionErrorsAreLoggedAndDecideNothing) {
  ::ql::test::LogCapture log;
  pass->set(fail("probe exploded"));
  start();
  runtime->advance(5s);
  // Ticks at 0 s and 5 s both fail, and both are logged.
  EXPECT_EQ(log.lines_with("[MeetingDetect] Detection error: probe exploded").size(), 2u);
  // Once per process.
  EXPECT_LE(log.lines_with("[MeetingDetect] First detection error - check permissions: probe exploded").size(), 1u);
  // The detailed line carries the tick number, so the search for tick=1 leaves out the failure of
  // the second tick.
  EXPECT_EQ(log.lines_with("detect_meeting_with_mode error (tick=1, mode=Advanced): probe exploded").size(), 1u);
  EXPECT_TRUE(timed.empty());
}

TEST_F(FixedEndLoopTest, TheDecisionLineIsWrittenWhenTheDecisionChanges) {
  ::ql::test::LogCapture log;
  set_cell(&app::AppState::detection_sensitivity, app::DetectionLevel::Low);
  pass->set(signal("network_only", 0.6f, true));
  start();
  auto lines = log.lines_with("[MeetingDetect][DBG] tick=");
  ASSERT_EQ(lines.size(), 1u);
  // The confidence of 0.60 meets both thresholds, 0.40 and exactly 0.60, so meets_det and
  // meets_auto are true. The method allows neither holding a meeting nor recording, and that turns
  // computed_active and meets_auto_signal false.
  EXPECT_NE(lines[0].find("tick=1 detect_ms=0 mode=Advanced sens=Low(>= 0.40) auto_thr=Medium(>= 0.60) "
                          "auto_record=false auto_stop=true grace=30s prev_active=false recording_active=false "
                          "starting_capture_mode=None signal_active=true signal_conf=0.60 "
                          "signal_method=Some(\"network_only\") signal_app=Some(\"Zoom\") supports_continue=false "
                          "supports_auto_record=false computed_active=false meets_det=true meets_auto=true "
                          "meets_auto_signal=false meets_end=false low_since=none recording_id=None"),
            std::string::npos)
      << lines[0];
  runtime->advance(5s);
  EXPECT_EQ(log.lines_with("[MeetingDetect][DBG] tick=").size(), 1u);  // nothing changed
  // A meeting the application names, then only its port: "network_only"
  // does not hold a meeting without a recording, and the line says so.
  pass->set(signal("app+mic", 0.55f, true));
  // The second idle wait is 15 s, so this lands on the tick at 20 s, which finds the named
  // application.
  runtime->advance(15s);
  EXPECT_EQ(count("meeting-detected"), 1u);
  EXPECT_EQ(log.lines_with("[MeetingDetect][DBG] tick=").size(), 2u);
  pass->set(signal("network_only", 0.6f, true));
  runtime->advance(3s);
  EXPECT_TRUE(log.contains("Weak signal Some(\"network_only\") does not sustain an active meeting; entering grace "
                           "period"));
  // The third line records the change from active to not sustained. The next tick just moves the
  // window from 0 to 3 s, which is not a new decision and adds no line.
  EXPECT_EQ(log.lines_with("[MeetingDetect][DBG] tick=").size(), 3u);
  runtime->advance(3s);
  EXPECT_EQ(log.lines_with("[MeetingDetect][DBG] tick=").size(), 3u);  // nothing changed
  // The window opened one tick earlier, so 3 s of 30 have passed. The signal is still reported as
  // active, because its method is what fails to hold the meeting.
  EXPECT_TRUE(log.contains("[MeetingDetect][DBG] Grace period tick: 3/30s (confidence: 0.60, signal_active=true, "
                           "method=Some(\"network_only\"))"));
}

// A meeting service's port in use with no meeting application running (any
// local STUN or TURN service binds 3478) cannot hold a meeting without a
// recording: it announces nothing, suggests nothing and opens no grace
// window. While a recording runs, the same signal is the recorded call's.
TEST_F(FixedEndLoopTest, ANetworkOnlySignalAnnouncesNothingWithoutARecording) {
  ::ql::test::LogCapture log;
  pass->set(signal("network_only", 0.6f, true));
  start();
  runtime->advance(120s);
  EXPECT_EQ(count("meeting-detected"), 0u);
  EXPECT_EQ(count("meeting-suggest-recording"), 0u);
  EXPECT_EQ(count("meeting-ended"), 0u);
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  EXPECT_TRUE(window->ops().empty());
  EXPECT_FALSE(log.contains("Grace period"));
  EXPECT_FALSE(log.contains("confirming-end"));

  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  // Idle waits have grown to 30 s by now, so this much time is needed to be sure that one tick
  // sees the recording.
  runtime->advance(30s);
  EXPECT_EQ(count("meeting-detected"), 1u);
  EXPECT_TRUE(cell(&app::AppState::meeting_active));
  // Twice the grace window passes: with a recording current, the weak method sustains the meeting
  // and no window opens.
  runtime->advance(60s);
  EXPECT_EQ(count("meeting-ended"), 0u);
  EXPECT_FALSE(log.contains("Grace period"));
}

TEST_F(FixedEndLoopTest, ADistinctSdkCallReArmsTheLoopWithoutEvents) {
  ::ql::test::LogCapture log;
  // The identity is set before the start so that the first meeting belongs to it. Changing it
  // mid-meeting is what the loop recognises as another call.
  sdk->set_last_identity("zoom:111");
  pass->set(signal("network+mic", 0.9f, true));
  start();
  ASSERT_EQ(count("meeting-detected"), 1u);
  sdk->set_last_identity("zoom:222");
  runtime->advance(3s);
  EXPECT_TRUE(log.contains("[MeetingDetect] Distinct Dazize meeting detected; re-arming auto-record for the new call"));
  // The switch from one call to the next is silent: a meeting-ended event here would tell the
  // front end that the meeting was over while a new one is running.
  EXPECT_EQ(count("meeting-ended"), 0u);
  // The same tick finds the signal again: a new meeting.
  EXPECT_EQ(count("meeting-detected"), 2u);
}

TEST_F(AutoRecordLoopTest, TheFrontEndClearsTheRecordedMeetingLatch) {
  ::ql::test::LogCapture log;
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>("rec_1"));
  pass->set(signal("network+mic", 0.9f, true));
  start();
  runtime->advance(3s);
  // The recording is retired to a bot: nothing records here any more, and
  // the latch keeps the loop from starting another.
  set_cell(&app::AppState::current_recording_id, std::optional<std::string>());
  // Re-offers come every 30 s when nothing records, so 60 s without one shows that the latch is
  // holding them back.
  runtime->advance(60s);
  EXPECT_EQ(count("auto-start-recording"), 0u);
  app::recorded_meeting_latch_clear_requested().store(true);
  runtime->advance(3s);
  EXPECT_TRUE(log.contains("recorded-meeting latch cleared: recording retired to a canonical bot"));
  auto starts = events_named("auto-start-recording");
  ASSERT_EQ(starts.size(), 1u);
  // The meeting was never lost, so the start that follows the cleared latch is a re-offer and not
  // a new detection.
  EXPECT_EQ(starts[0].payload["triggerStage"], "steady-state-reoffer");
  // The loop takes the request and resets the flag, so one request clears the latch once.
  EXPECT_FALSE(app::recorded_meeting_latch_clear_requested().load());
}

TEST_F(FixedEndLoopTest, StoppingEndsTheLoopAtItsNextWait) {
  ::ql::test::LogCapture log;
  pass->set(signal("network+mic", 0.9f, true));
  start();
  ASSERT_TRUE(runtime->block_on(stop_meeting_detection(*services, shared)));
  // The loop was stopped directly, so the fixture's flag is brought in line by hand.
  started = false;
  // Stopping clears the shared flag, in contrast to a dictation pause, which leaves it set.
  EXPECT_FALSE(cell(&app::AppState::meeting_active));
  const int calls = pass->count();
  runtime->advance(60s);
  // 60 s is longer than any wait between ticks, so a loop still alive would have called the pass
  // again.
  EXPECT_EQ(pass->count(), calls);
}

TEST_F(FixedEndLoopTest, ASignalFromAnotherMeetingDoesNotHoldTheRecordingOpen) {
  db::Recording row;
  row.id = "rec_teams";
  row.title = "Planning";
  // The recording belongs to a Teams address while the signal below comes from Zoom. The query
  // part stands for a secret that must not reach the log.
  row.meeting_url = "https://teams.microsoft.com/l/meetup-join/19abc?pwd=SECRET42";
  // An origin of "auto-meeting" lets the meeting's end stop this recording; a user's own origin
  // would leave it running.
  row.recording_origin = "auto-meeting";
  record_into_library(row);

  ::ql::test::LogCapture log;
  pass->set(signal("network+mic", 0.9f, true));  // Zoom
  start();
  // Each tick reads the recording's address from the database first.
  ASSERT_TRUE(settle([&] { return count("meeting-detected") == 1; }));
  // Time moves one tick at a time. The database read has to come back before the pass runs, so
  // each tick waits for its pass before the clock goes on.
  for (int tick = 0; tick < 3; ++tick) {
    const int calls = pass->count();
    runtime->advance(3s);
    ASSERT_TRUE(settle([&] { return pass->count() == calls + 1; }));
  }
  auto lines = log.lines_with("is not this recording's meeting");
  ASSERT_EQ(lines.size(), 1u);  // once, however many ticks disagree
  EXPECT_NE(lines[0].find("active signal from Zoom is not this recording's meeting "
                          "(https://teams.microsoft.com/l/meetup-join/19abc); it will not hold the recording open"),
            std::string::npos)
      << lines[0];
  // The address was logged up to the question mark, without its query.
  EXPECT_FALSE(log.contains("SECRET42"));
  // The recording's meeting is not seen any more: its end window runs.
  EXPECT_TRUE(log.contains("[MeetingLifecycle] confirming-end recording=Some(\"rec_teams\")"));
  // Twelve ticks make 36 s, enough for what is left of the 30 s window; the limit keeps a meeting
  // that never ends from looping forever.
  for (int tick = 0; tick < 12 && count("meeting-ended") == 0; ++tick) {
    const int calls = pass->count();
    runtime->advance(3s);
    ASSERT_TRUE(settle([&] { return pass->count() == calls + 1; }));
    runtime->run_until_idle();
  }
  // The end reads the recording's origin from the database.
  ASSERT_TRUE(settle([&] { return count("meeting-auto-hide") == 1; }));
  ASSERT_EQ(count("auto-stop-recording"), 1u);
  // A "network+mic" signal brings no address, so the identity can come only from the recording's
  // own row.
  EXPECT_EQ(events_named("auto-stop-recording")[0].payload["meetingEvidence"]["hasMeetingIdentity"], true);
}

// A recording the user started -- an accepted "Record <app>?" offer starts
// with origin "manual" -- is never stopped by its meeting's end (the front
// end refuses), so the end neither announces nor asks for a stop.
class UserStartedRecordingLoopTest : public FixedEndLoopTest {
 protected:
  // Records a meeting under the given origin, lets its signal vanish and waits out the end. The
  // row has no address, so the Zoom signal is not rejected as another meeting's, and the origin is
  // the one thing that differs between the callers.
  void end_meeting_of_recording(std::optional<std::string> origin) {
    db::Recording row;
    row.id = "rec_1";
    row.title = "Standup";
    row.recording_origin = std::move(origin);
    record_into_library(row);
    pass->set(signal("network+mic", 0.9f, true));
    start();
    ASSERT_TRUE(settle([&] { return count("meeting-detected") == 1; }));
    pass->set(MeetingInfo{});
    // Fourteen ticks cover 42 s, more than the 30 s window and the tick that opens it.
    for (int tick = 0; tick < 14 && count("meeting-ended") == 0; ++tick) {
      const int calls = pass->count();
      runtime->advance(3s);
      ASSERT_TRUE(settle([&] { return pass->count() == calls + 1; }));
      // Work that follows the pass, such as emitting the end, must finish before the loop
      // condition counts events again.
      runtime->run_until_idle();
    }
    ASSERT_EQ(count("meeting-ended"), 1u);
    // The end reads the recording's origin from the database.
    ASSERT_TRUE(settle([&] { return count("meeting-auto-hide") == 1; }));
  }
};

TEST_F(UserStartedRecordingLoopTest, AnAcceptedOfferIsNotStoppedByItsMeetingsEnd) {
  ::ql::test::LogCapture log;
  end_meeting_of_recording("manual");
  EXPECT_EQ(count("auto-stop-recording"), 0u);
  // The meeting did end, so its prompt is hidden as usual; just the request to stop is held back.
  EXPECT_EQ(count("meeting-auto-hide"), 1u);
  EXPECT_FALSE(log.contains("Auto-stopping recording"));
  EXPECT_TRUE(log.contains("[MeetingDetect] Auto-stop skipped: recording rec_1 was started by the user (origin "
                           "Some(\"manual\")), recording will continue"));
  // The ring records starts and stops that were actually asked for, so a skipped stop leaves no
  // entry.
  EXPECT_TRUE(ring().empty());
}

TEST_F(UserStartedRecordingLoopTest, ARecordingWithoutAnOriginIsNotStoppedEither) {
  ::ql::test::LogCapture log;
  // A missing origin is treated like "manual": when it is unknown who started the recording, it
  // continues.
  end_meeting_of_recording(std::nullopt);
  EXPECT_EQ(count("auto-stop-recording"), 0u);
  EXPECT_TRUE(log.contains("[MeetingDetect] Auto-stop skipped: recording rec_1 was started by the user (origin None)"));
}

// The counterpart to the two tests above: the same meeting and timing, with the detector's origin,
// leads to one stop request and one ring entry.
TEST_F(UserStartedRecordingLoopTest, ARecordingTheDetectorStartedIsStopped) {
  ::ql::test::LogCapture log;
  end_meeting_of_recording("auto-meeting");
  EXPECT_EQ(count("auto-stop-recording"), 1u);
  EXPECT_TRUE(log.contains("[MeetingDetect] Auto-stopping recording (auto-stop enabled)"));
  EXPECT_EQ(ring().size(), 1u);
}

TEST(MeetingIdleInterval, TheFrontApplicationChoosesTheBackOff) {
  const WorkspaceSnapshot none;
  // The front application has three states: unknown when the optional is empty, known and not a
  // meeting application, and known to be one.
  const WorkspaceSnapshot other{{}, WorkspaceFrontmost{false}};
  const WorkspaceSnapshot meeting{{}, WorkspaceFrontmost{true}};
  auto secs = [](Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); };
  EXPECT_EQ(secs(idle_tick_interval(none, false, 0)), 5);
  EXPECT_EQ(secs(idle_tick_interval(none, false, 1)), 15);
  EXPECT_EQ(secs(idle_tick_interval(none, false, 2)), 30);
  // The step stays at 30 s for a large count, so a long idle time never lengthens the wait
  // further.
  EXPECT_EQ(secs(idle_tick_interval(none, false, 255)), 30);
  // With the second argument true the first wait is already 15 s, the same as with another
  // application in front.
  EXPECT_EQ(secs(idle_tick_interval(none, true, 0)), 15);
  EXPECT_EQ(secs(idle_tick_interval(other, false, 0)), 15);
  // A meeting application in front shortens every step: 3, 5 and at most 10 s instead of 5, 15 and
  // 30.
  EXPECT_EQ(secs(idle_tick_interval(meeting, false, 0)), 3);
  EXPECT_EQ(secs(idle_tick_interval(meeting, false, 1)), 5);
  EXPECT_EQ(secs(idle_tick_interval(meeting, false, 7)), 10);
}

}  // namespace
}  // namespace ql::meeting::test
