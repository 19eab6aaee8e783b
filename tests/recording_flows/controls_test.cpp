/*
 * These tests send the recorder's commands through the session fixture and compare replies, events
 * and timing on a clock that the test moves itself. Status, pause, resume, stop and mute share one
 * recording state behind a lock, so several tests hold that lock with a slow start or stop and
 * check when each waiting command gives up. The last two tests need no session: they check how a
 * start request becomes a plan, and how the plan, the request and a date label become a title.
 */
#include <ctime>

#include "recording_flows/recording_controls.hpp"
#include "recording_flows/start_recording.hpp"
#include "recording_flows/start_request.hpp"
#include "session_fixture.hpp"

namespace ql::recording_flows::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(SessionTest, StatusReportsTheActiveRecordingAndItsTimeWithoutPauses) {
  auto status = call("get_recording_status");
  ASSERT_TRUE(status && status->success);
  EXPECT_EQ(status->body,
            R"({"is_recording":false,"is_paused":false,"session_id":null,"active_elapsed_seconds":null})");
  EXPECT_EQ(call("get_current_recording_id")->body, "null");

  const std::string id = start_ok();
  advance(90s);
  ASSERT_TRUE(call("pause_recording", {{"expectedRecordingId", id}})->success);
  advance(30s);  // a pause in progress does not count
  status = call("get_recording_status");
  EXPECT_EQ(status->body, fmt::format(R"({{"is_recording":true,"is_paused":true,"session_id":"{}",)"
                                      R"("active_elapsed_seconds":90}})",
                                      id));
  // Resuming starts the count again from 90, so the 10 s below give 100; the 30 s spent paused are
  // left out for good.
  ASSERT_TRUE(call("resume_recording", {{"expectedRecordingId", id}})->success);
  advance(10s);
  EXPECT_EQ(value_of(*call("get_recording_status"))["active_elapsed_seconds"], 100);
  EXPECT_EQ(value_of(*call("get_current_recording_id")), id);
  EXPECT_EQ(recorded.count("recording-paused"), 1u);
  EXPECT_EQ(recorded.count("recording-resumed"), 1u);
}

TEST_F(SessionTest, PauseAndResumeActOnlyOnTheRecordingTheyName) {
  struct Case {
    std::optional<std::string> active;
    std::string expected;
    std::string error;
  };
  // An empty name is refused even though a recording is active. The name is compared as sent,
  // without trimming, which is why the last message shows two spaces before abc.
  const Case cases[] = {
      {"abc", "", "Recording control requires an expected recording ID"},
      {std::nullopt, "abc", "Recording ended before control could run (expected abc)"},
      {"abc", "xyz", "Recording changed before control could run (expected xyz, active abc)"},
      {"abc", " abc ", "Recording changed before control could run (expected  abc , active abc)"},
  };
  for (const char* command : {"pause_recording", "resume_recording"}) {
    for (const auto& c : cases) {
      set_current(c.active);
      auto reply = call(command, {{"expectedRecordingId", c.expected}});
      ASSERT_TRUE(reply);
      EXPECT_FALSE(reply->success);
      EXPECT_EQ(value_of(*reply), c.error) << command;
    }
  }
  EXPECT_EQ(recorded.count("recording-paused"), 0u);
  EXPECT_FALSE(call("pause_recording")->success);  // the id is required
}

TEST_F(SessionTest, CommandsWaitForALongStopWithinTheirOwnLimits) {
  start_ok();
  lifecycle->teardown_hold = 6s;
  auto stop = send("stop_recording");
  // Without this wait the commands below could run before the stop has the lock, and would answer
  // instead of timing out.
  settle_until([&] { return lifecycle->teardowns.load() > 0; });  // the stop holds the lock through the tear-down
  auto current = send("get_current_recording_id");
  auto status = send("get_recording_status");
  auto pause = send("pause_recording", {{"expectedRecordingId", "x"}});
  // Times since the stop took hold: at 0.4 s the id query still waits, and by 0.6 s both queries
  // have given up. The pause waits at 4.9 s and has given up by 5.1 s. The stop itself ends after
  // its 6 s hold, seen at 6.3 s.
  advance(400ms);
  EXPECT_FALSE(current.try_recv());
  advance(200ms);
  EXPECT_EQ(current.try_recv().value(), (platform::Reply{false, R"("busy: recording state lock contended")"}));
  EXPECT_EQ(status.try_recv().value(), (platform::Reply{false, R"("Recording state is busy; retry shortly")"}));
  advance(4300ms);
  EXPECT_FALSE(pause.try_recv());
  advance(200ms);
  EXPECT_EQ(pause.try_recv().value(), (platform::Reply{false, R"("Timeout waiting for state lock")"}));
  EXPECT_FALSE(stop.try_recv());
  advance(1200ms);
  EXPECT_EQ(stop.try_recv().value(), (platform::Reply{true, "null"}));
  EXPECT_EQ(call("get_current_recording_id")->body, "null");
}

TEST_F(SessionTest, StopGivesUpWhenTheStateStaysBusyForTenSeconds) {
  lifecycle->setup_hold = 12s;  // a start holding the lock through a slow set-up
  auto start = send("start_recording");
  settle_until([&] {
    std::lock_guard lock(lifecycle->mutex);
    return !lifecycle->starts.empty();
  });
  auto stop = send("stop_recording");
  // The stop still waits at 9.9 s and has given up by 10.1 s. The start keeps the lock for 12 s
  // and still succeeds, seen at 12.1 s: a stop that times out does not undo it.
  advance(9900ms);
  EXPECT_FALSE(stop.try_recv());
  advance(200ms);
  EXPECT_EQ(stop.try_recv().value(), (platform::Reply{false, R"("Timeout waiting for state lock")"}));
  advance(2s);
  EXPECT_TRUE(start.try_recv().value().success);
}

TEST_F(SessionTest, MuteValuesOutliveRecordingsAndReachTheRunningSession) {
  EXPECT_EQ(call("get_speaker_muted")->body, "false");
  ASSERT_TRUE(call("set_mic_muted", {{"muted", true}})->success);  // idle: stored only
  EXPECT_EQ(call("get_mic_muted")->body, "true");
  EXPECT_EQ(recorded.count("mic-muted-changed"), 0u);
  // A string is refused, not read as a truth value.
  EXPECT_FALSE(call("set_mic_muted", {{"muted", "yes"}})->success);

  start_ok({{"micMuted", true}});
  EXPECT_TRUE(lifecycle->starts.back().mic_muted);
  // With a session running, the change is also announced as an event; the idle change above was
  // stored without one.
  ASSERT_TRUE(call("set_speaker_muted", {{"muted", true}})->success);
  EXPECT_EQ(recorded.payload_texts_of("speaker-muted-changed"), (std::vector<std::string>{R"({"muted":true})"}));
  EXPECT_EQ(call("get_speaker_muted")->body, "true");
}

// The process time zone for one test; put back (and re-read) at the end.
class PinnedTimeZone {
 public:
  explicit PinnedTimeZone(const std::string& tz) {
    // The C library keeps the zone it last read, so a new TZ value needs tzset before local times
    // follow it.
    env_.emplace();
    env_->set("TZ", tz);
    tzset();
  }
  ~PinnedTimeZone() {
    // The old value must be back before tzset reads it, or the pinned zone would stay in force for
    // later tests.
    env_.reset();
    tzset();
  }

 private:
  // Optional so that the destructor can restore the variable inside its body; a plain member would
  // be restored after the tzset call there.
  std::optional<::ql::test::ScopedEnv> env_;
};

TEST(RecordingTitleTest, TitlesFollowTheKindSourceAndContext) {
  // In this notation a minus sign means east of UTC, so the zone is UTC+9. 22:13:20 UTC on 14
  // November becomes 07:13 on the 15th, and the label and the id show different days.
  PinnedTimeZone tz("JST-9");
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  const std::string label = recording_date_label(at);
  EXPECT_EQ(label, "November 15, 2023 at 07:13 AM");
  EXPECT_EQ(recording_id_at(false, at), "recording_20231114_221320");  // UTC whatever the zone
  EXPECT_EQ(recording_id_at(true, at), "snippet_20231114_221320");

  struct Case {
    json args;
    std::string title;
  };
  const json context = {{"eventId", "e"}, {"eventTitle", "Weekly sync"}, {"startTime", 1}, {"endTime", 2},
                        {"attendees", json::array()}};
  // Names are trimmed, and a blank one falls back to the general title with the date. The kind
  // must match exactly: Snippet with a capital gets a recording's title even with a source app.
  const Case cases[] = {
      {{{"kind", "snippet"}, {"sourceApp", "  Slack  "}}, "Snippet in Slack"},
      {{{"kind", "snippet"}, {"sourceApp", "   "}}, "Snippet " + label},
      {{{"kind", "Snippet"}, {"sourceApp", "Slack"}}, "Recording " + label},
      {{{"captureMode", "screen"}, {"screenSource", {{"id", "d"}, {"kind", "display"}, {"name", " Main "}}}},
       "Main " + label},
      {{{"captureMode", "screen"}, {"screenSource", {{"id", "d"}, {"kind", "display"}, {"name", ""}}}},
       "Screen Recording " + label},
      {{{"meetingContext", context}}, "Weekly sync"},
      {json::object(), "Recording " + label},
  };
  for (const auto& c : cases) {
    StartRecordingRequest r;
    // Fields that a case leaves out keep the request's defaults, as with a caller that does not
    // send them.
    if (c.args.contains("kind")) r.kind = c.args["kind"].get<std::string>();
    if (c.args.contains("sourceApp")) r.source_app = c.args["sourceApp"].get<std::string>();
    if (c.args.contains("captureMode")) r.capture_mode = c.args["captureMode"].get<std::string>();
    if (c.args.contains("screenSource")) r.screen_source = ql::json::from_value<StartScreenSource>(c.args["screenSource"]).value();
    if (c.args.contains("meetingContext")) r.meeting_context = ql::json::from_value<MeetingContext>(c.args["meetingContext"]).value();
    EXPECT_EQ(recording_title(r, plan_start(r), label), c.title) << c.args.dump();
  }
}

TEST(StartPlanTest, DefaultsAndNormalisationOfTheRequest) {
  struct Case {
    StartRecordingRequest r;
    std::string kind;
    std::string mode;
    bool snippet, screen, system_audio, live, mirror;
  };
  // Lets a case name just the fields it changes from a default request.
  auto req = [](auto fill) {
    StartRecordingRequest r;
    fill(r);
    return r;
  };
  // The capture mode is trimmed and lower-cased, but the kind is kept as sent and compared
  // exactly. Snippets drop system audio unless the request asks for it, and screen recordings drop
  // live transcription unless screen_transcript_enabled is set. A mode such as window passes
  // through and behaves like audio.
  const Case cases[] = {
      {{}, "recording", "audio", false, false, true, true, true},
      {req([](auto& r) { r.kind = "snippet"; }), "snippet", "audio", true, false, false, false, true},
      {req([](auto& r) { r.kind = "Snippet"; }), "Snippet", "audio", false, false, true, true, true},
      {req([](auto& r) { r.capture_mode = " Screen "; }), "recording", "screen", false, true, true, false, true},
      {req([](auto& r) {
         r.capture_mode = "screen";
         r.screen_transcript_enabled = true;
         r.mirror_camera = false;
       }),
       "recording", "screen", false, true, true, true, false},
      {req([](auto& r) {
         r.kind = "snippet";
         r.capture_system_audio = true;
       }),
       "snippet", "audio", true, false, true, false, true},
      {req([](auto& r) { r.capture_mode = "Window"; }), "recording", "window", false, false, true, true, true},
  };
  for (const auto& c : cases) {
    const StartPlan p = plan_start(c.r);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.capture_mode, c.mode);
    EXPECT_EQ(p.is_snippet, c.snippet) << c.kind;
    EXPECT_EQ(p.is_screen, c.screen) << c.mode;
    EXPECT_EQ(p.capture_system_audio, c.system_audio) << c.kind;
    EXPECT_EQ(p.live_transcription_enabled, c.live) << c.kind << " " << c.mode;
    EXPECT_EQ(p.mirror_camera, c.mirror);
    // No case asks for the camera, so it must stay off in all of them, screen recordings included.
    EXPECT_FALSE(p.include_camera);
  }
}

}  // namespace
}  // namespace ql::recording_flows::test
