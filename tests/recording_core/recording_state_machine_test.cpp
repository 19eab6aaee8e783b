/*
 * Drives the recording state machine with a fake lifecycle and checks what each event leaves
 * behind: state, bus events, watched values, log lines and the stored start error. A Start reaches
 * setup_resources, which fills the RecordingContext; later events read and write that context
 * until Stop hands it to teardown_resources, which empties it. The fake is shared with the
 * machine, so a test can set how set-up behaves before a Start and read the watched values
 * afterwards. The table test builds a new machine for each row, while the fixture keeps one
 * machine per test. Separate tests cover the watch channel and the parsing of the backend setting.
 */
#include "recording_core/recording_state_machine.hpp"

#include <gtest/gtest.h>

#include "recording_core/recording_events.hpp"
#include "recording_core/session_setup.hpp"
#include "recording_test_support.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
namespace ev = recording_event;
using test::LogCapture;

// Stands in for the session's resources: set-up fills the context as the
// real one does (session id, watched values, start instant) and keeps a
// receiver of every watched value, like the capture and live tasks would.
class FakeLifecycle final : public SessionLifecycle {
 public:
  // The default value means success. A failure placed here is returned before the context is
  // touched.
  Result<void> setup_result{};
  bool throw_in_setup = false;
  // When false, hosted_canonical_live_tx stays empty, which the machine takes to mean that no live
  // transcription task exists.
  bool with_hosted_sender = true;
  int setups = 0;
  int teardowns = 0;
  // Runs inside teardown, when the context has already lost its session id; that is why the id is
  // passed as an argument.
  std::function<void(RecordingContext&, const std::string&)> on_teardown;
  // These do more than let tests read values: a WatchSender without receivers drops a write, so
  // without them mute and pause changes would not be stored at all.
  std::optional<audio::WatchReceiver<bool>> mic_rx, speaker_rx, paused_rx, hosted_rx;
  // Held here as well as in the context, so the hosted mark can be read directly from the fake.
  SharedLiveOutcome live = std::make_shared<LiveTranscriptionOutcome>();

  Task<Result<void>> setup_resources(const StartSessionParams& p, RecordingContext& ctx) override {
    // Counted before both failure paths, so a failed attempt counts as a set-up too.
    ++setups;
    if (throw_in_setup) throw std::runtime_error("device exploded");
    if (!setup_result) co_return setup_result;
    ctx.session_id = p.session_id;
    ctx.run_transcription = p.run_transcription;
    ctx.mic_muted_tx.emplace(p.mic_muted);
    ctx.speaker_muted_tx.emplace(p.speaker_muted);
    ctx.paused_tx.emplace(false);
    mic_rx.emplace(ctx.mic_muted_tx->subscribe());
    speaker_rx.emplace(ctx.speaker_muted_tx->subscribe());
    paused_rx.emplace(ctx.paused_tx->subscribe());
    if (with_hosted_sender) {
      ctx.hosted_canonical_live_tx.emplace(false);
      hosted_rx.emplace(ctx.hosted_canonical_live_tx->subscribe());
    }
    ctx.transcription_outcome = live;
    ctx.is_recording = std::make_shared<std::atomic<bool>>(true);
    // Takes the instant from the app's clock, which the tests advance, so active time starts at
    // exactly zero.
    mark_session_started(ctx, ctx.app.clock().now());
    co_return Result<void>{};
  }

  Task<void> teardown_resources(RecordingContext& ctx) override {
    ++teardowns;
    // Copied before the reset because the hook needs it. A missing id becomes an empty string.
    const std::string id = ctx.session_id.value_or("");
    ctx.session_id.reset();
    // Cleared before the pointer is released, so another holder of the flag would see the
    // recording end. The pointer is set by a successful set-up, so teardown must not run without
    // one.
    ctx.is_recording->store(false);
    ctx.is_recording.reset();
    ctx.mic_muted_tx.reset();
    ctx.speaker_muted_tx.reset();
    ctx.paused_tx.reset();
    ctx.hosted_canonical_live_tx.reset();
    ctx.transcription_outcome.reset();
    if (on_teardown) on_teardown(ctx, id);
    // Comes after the hook, which may still use the context; this puts the remaining session
    // fields back to their starting values.
    reset_session_fields(ctx);
    co_return;
  }
};

StartSessionParams params_for(std::string id) {
  StartSessionParams p;
  p.session_id = std::move(id);
  p.run_transcription = true;
  return p;
}

class RecordingStateMachineTest : public test::RecorderTest {
 protected:
  // Must be declared before machine: members are initialised in declaration order, and machine
  // receives this pointer.
  std::shared_ptr<FakeLifecycle> lifecycle = std::make_shared<FakeLifecycle>();
  RecordingStateMachine machine{app, lifecycle};

  // Returns once the event has been handled, so state can be checked right away. Work that a
  // handler spawned may still be pending and needs rt->run_until_idle.
  void deliver(RecordingEvent event) { rt->block_on(machine.handle(std::move(event))); }
  void start(std::string id = "rec-1") { deliver(ev::Start{params_for(std::move(id))}); }
};

// ---- the transition table ----

enum class From { Idle, Active, Paused };

// One row: the state to begin in, the event to deliver and its expected effects. emitted and
// setups cover just the tested event, not the steps that lead to the starting state.
struct TransitionCase {
  const char* name;
  From from;
  RecordingEvent event;
  RecordingState to;
  std::vector<std::string> emitted;
  int setups;
  int teardowns;
  // Ignored: nothing logged beyond the idle state's own line.
  bool ignored;
};

// Three states times seven events gives 21 rows. A new event or state needs its own rows here,
// since nothing checks that the list is complete.
std::vector<TransitionCase> transition_cases() {
  // Carries the id of the session the table test starts, so active and paused accept it. It still
  // expects no bus event, because a hosted report changes a watched value and not the state.
  const auto hosted = ev::SetHostedCanonicalLiveTranscript{"rec-1", "cloud", true};
  const auto idle = RecordingState::Idle;
  const auto active = RecordingState::RunningActive;
  const auto paused = RecordingState::RunningPaused;
  return {
      {"idle+Start", From::Idle, ev::Start{params_for("rec-1")}, active, {}, 1, 0, false},
      {"idle+Stop", From::Idle, ev::Stop{}, idle, {}, 0, 0, true},
      {"idle+Pause", From::Idle, ev::Pause{}, idle, {}, 0, 0, true},
      {"idle+Resume", From::Idle, ev::Resume{}, idle, {}, 0, 0, true},
      {"idle+SetMicMuted", From::Idle, ev::SetMicMuted{true}, idle, {}, 0, 0, true},
      {"idle+SetSpeakerMuted", From::Idle, ev::SetSpeakerMuted{true}, idle, {}, 0, 0, true},
      {"idle+SetHosted", From::Idle, hosted, idle, {}, 0, 0, true},

      {"active+Start", From::Active, ev::Start{params_for("rec-2")}, active, {}, 0, 0, true},
      {"active+Stop", From::Active, ev::Stop{}, idle, {}, 0, 1, false},
      {"active+Pause", From::Active, ev::Pause{}, paused, {"recording-paused", "paused"}, 0, 0, false},
      {"active+Resume", From::Active, ev::Resume{}, active, {}, 0, 0, true},
      {"active+SetMicMuted", From::Active, ev::SetMicMuted{true}, active, {"mic-muted-changed"}, 0, 0, false},
      {"active+SetSpeakerMuted",
       From::Active,
       ev::SetSpeakerMuted{true},
       active,
       {"speaker-muted-changed"},
       0,
       0,
       false},
      {"active+SetHosted", From::Active, hosted, active, {}, 0, 0, false},

      {"paused+Start", From::Paused, ev::Start{params_for("rec-2")}, paused, {}, 0, 0, true},
      {"paused+Stop", From::Paused, ev::Stop{}, idle, {}, 0, 1, false},
      {"paused+Pause", From::Paused, ev::Pause{}, paused, {}, 0, 0, true},
      {"paused+Resume", From::Paused, ev::Resume{}, active, {"recording-resumed", "resumed"}, 0, 0, false},
      {"paused+SetMicMuted", From::Paused, ev::SetMicMuted{true}, paused, {"mic-muted-changed"}, 0, 0, false},
      {"paused+SetSpeakerMuted",
       From::Paused,
       ev::SetSpeakerMuted{true},
       paused,
       {"speaker-muted-changed"},
       0,
       0,
       false},
      {"paused+SetHosted", From::Paused, hosted, paused, {}, 0, 0, false},
  };
}

TEST(RecordingStateMachineTableTest, EveryStateAndEventFollowsTheTransitionTable) {
  for (const auto& c : transition_cases()) {
    SCOPED_TRACE(c.name);
    auto rt = Runtime::manual();
    EventBus bus;
    SettingsStores stores;
    RecorderApp app{*rt, bus, stores};
    auto lifecycle = std::make_shared<FakeLifecycle>();
    RecordingStateMachine machine(app, lifecycle);
    // Paused is reached by a Start followed by a Pause. Both run before the recorder and the log
    // capture exist, so their output does not count towards the row.
    if (c.from != From::Idle) rt->block_on(machine.handle(ev::Start{params_for("rec-1")}));
    if (c.from == From::Paused) rt->block_on(machine.handle(ev::Pause{}));
    // Active and paused rows have one set-up behind them already, so active+Stop gives 1 - 1 = 0.
    // Teardowns need no such baseline, because reaching the starting state tears nothing down.
    const int setups_before = lifecycle->setups;
    // A start error the start flow has not taken yet: only a Start acted on
    // in idle may touch it.
    machine.context().last_start_error->put("stale failure");

    EventRecorder recorder(bus);
    LogCapture log;
    rt->block_on(machine.handle(c.event));

    EXPECT_EQ(machine.state(), c.to);
    EXPECT_EQ(recorder.names(), c.emitted);
    EXPECT_EQ(lifecycle->setups - setups_before, c.setups);
    EXPECT_EQ(lifecycle->teardowns, c.teardowns);
    const bool start_in_idle = c.from == From::Idle && std::holds_alternative<ev::Start>(c.event);
    // Uses peek, which leaves the text in its slot. In the idle+Start row set-up succeeds, so the
    // slot has been emptied and nothing is put back.
    EXPECT_EQ(machine.context().last_start_error->peek(),
              start_in_idle ? std::nullopt : std::optional<std::string>("stale failure"));
    if (c.ignored) {
      std::vector<std::string> expected_lines;
      // Idle logs each event it receives, even one it ignores. The two running states ignore
      // events silently, so their expected list stays empty.
      if (c.from == From::Idle) {
        expected_lines.push_back(fmt::format("[FSM] idle state received event: {}", recording_event_log_name(c.event)));
      }
      EXPECT_EQ(log.recording_lines(), expected_lines);
    }
  }
}

TEST_F(RecordingStateMachineTest, EventsHaveTheirLogNames) {
  // The events are default-constructed, so the name depends on the kind of event and not on its
  // contents.
  EXPECT_EQ(recording_event_log_name(ev::Start{}), "start");
  EXPECT_EQ(recording_event_log_name(ev::Stop{}), "stop");
  EXPECT_EQ(recording_event_log_name(ev::Pause{}), "pause");
  EXPECT_EQ(recording_event_log_name(ev::Resume{}), "resume");
  EXPECT_EQ(recording_event_log_name(ev::SetMicMuted{}), "set-mic-muted");
  EXPECT_EQ(recording_event_log_name(ev::SetSpeakerMuted{}), "set-speaker-muted");
  EXPECT_EQ(recording_event_log_name(ev::SetHostedCanonicalLiveTranscript{}), "set-hosted-canonical-live-transcript");
}

// ---- start ----

TEST_F(RecordingStateMachineTest, FailedStartStaysIdleAndLeavesItsTextForTheStartFlowOnce) {
  lifecycle->setup_result = fail("Microphone capture failed to start: no device");
  LogCapture log;
  start();
  EXPECT_EQ(machine.state(), RecordingState::Idle);
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_EQ(log.level_of("[FSM] Failed to setup resources: Microphone capture failed to start: no device"), "ERROR");
  EXPECT_EQ(machine.take_last_start_error(), "Microphone capture failed to start: no device");
  // Taking the text empties the slot, so the same failure cannot be reported twice.
  EXPECT_EQ(machine.take_last_start_error(), std::nullopt);

  // The next start empties the slot before it runs, so a success reports nothing.
  lifecycle->setup_result = {};
  machine.context().last_start_error->put("never taken");
  start();
  EXPECT_EQ(machine.state(), RecordingState::RunningActive);
  EXPECT_EQ(machine.take_last_start_error(), std::nullopt);
}

TEST_F(RecordingStateMachineTest, SetUpThatThrowsFailsTheStartWithItsText) {
  lifecycle->throw_in_setup = true;
  // The exception must be caught within handle; otherwise block_on would pass it on and end this
  // test. Its what() text becomes the start error, just like a returned failure.
  start();
  EXPECT_EQ(machine.state(), RecordingState::Idle);
  EXPECT_EQ(machine.take_last_start_error(), "device exploded");
}

TEST_F(RecordingStateMachineTest, StartLogsItsStepsInOrder) {
  LogCapture log;
  start();
  EXPECT_EQ(log.recording_lines(), (std::vector<std::string>{
                                       "[FSM] idle state received event: start",
                                       "[FSM] Processing Start event",
                                       "[FSM] Resources setup successfully, transitioning to running_active",
                                   }));
}

// ---- pause accounting ----

TEST_F(RecordingStateMachineTest, TwentySecondSessionWithPausesOfThreeAndFourSecondsHasThirteenActiveSeconds) {
  // No value means there is no session, which differs from the 0 reported just after a start.
  EXPECT_EQ(machine.active_recording_seconds(), std::nullopt);
  start();
  EXPECT_EQ(machine.active_recording_seconds(), 0u);
  rt->advance(5s);
  deliver(ev::Pause{});
  rt->advance(1s);
  deliver(ev::Pause{});  // ignored: the pause still began at 5 s
  rt->advance(2s);
  // Resume comes at 8 s for a pause that began at 5 s, so 3 s are added to paused_total and 8 - 3
  // = 5 s are active.
  deliver(ev::Resume{});
  EXPECT_EQ(machine.active_recording_seconds(), 5u);
  rt->advance(5s);
  // The second pause runs from 13 s to 17 s and adds 4 s. At 20 s the active time is 20 - 7 = 13
  // s.
  deliver(ev::Pause{});
  rt->advance(2s);
  // The running pause counts already: 15 s elapsed, 3 + 2 s paused.
  EXPECT_EQ(machine.active_recording_seconds(), 10u);
  rt->advance(2s);
  deliver(ev::Resume{});
  rt->advance(3s);
  EXPECT_EQ(machine.active_recording_seconds(), 13u);
  EXPECT_EQ(machine.context().paused_total, 7s);
  rt->advance(999ms);
  EXPECT_EQ(machine.active_recording_seconds(), 13u);  // the fraction is dropped

  deliver(ev::Stop{});
  EXPECT_EQ(machine.active_recording_seconds(), std::nullopt);
  EXPECT_EQ(machine.context().paused_total, 0s);
}

TEST_F(RecordingStateMachineTest, ActiveSecondsNeverGoNegative) {
  RecordingContext ctx = new_recording_fsm(app);
  const Instant now = clock.now();
  mark_session_started(ctx, now);
  // With 4 s elapsed the difference would be 4 - 10 = -6 s. It must be held at zero before it
  // becomes an unsigned count, where it would wrap to a huge number.
  ctx.paused_total = 10s;  // more pause than session
  EXPECT_EQ(active_recording_seconds(ctx, now + 4s), 0u);
  EXPECT_EQ(active_recording_seconds(ctx, now - 1s), 0u);  // clock reads earlier
}

TEST_F(RecordingStateMachineTest, PauseAndResumeDriveThePausedValueAndEmitInOrder) {
  start();
  deliver(ev::Pause{});
  EXPECT_TRUE(lifecycle->paused_rx->get());
  deliver(ev::Resume{});
  EXPECT_FALSE(lifecycle->paused_rx->get());
  // Each change emits two events without payload, the "recording-" name first and the short name
  // second. Listeners may use either, so both the names and their order are fixed here.
  const std::vector<std::pair<std::string, nlohmann::json>> expected{
      {"recording-paused", nullptr}, {"paused", nullptr}, {"recording-resumed", nullptr}, {"resumed", nullptr}};
  EXPECT_EQ(recorder.events(), expected);
}

// ---- mute switches ----

TEST_F(RecordingStateMachineTest, MuteSwitchesReachTheCaptureAndTheFrontEnd) {
  start();
  deliver(ev::SetMicMuted{true});
  deliver(ev::SetSpeakerMuted{true});
  deliver(ev::SetSpeakerMuted{false});
  // Receivers show just the latest value, so the speaker reads false after true and then false.
  // The bus keeps each step, which is why three events are expected below.
  EXPECT_TRUE(lifecycle->mic_rx->get());
  EXPECT_FALSE(lifecycle->speaker_rx->get());
  const std::vector<std::pair<std::string, nlohmann::json>> expected{{"mic-muted-changed", {{"muted", true}}},
                                                                     {"speaker-muted-changed", {{"muted", true}}},
                                                                     {"speaker-muted-changed", {{"muted", false}}}};
  EXPECT_EQ(recorder.events(), expected);
}

TEST_F(RecordingStateMachineTest, MuteIsEmittedEvenWithoutAWatchedValue) {
  start();
  // Removes the sender in the middle of a session. The handler has to cope with the empty optional
  // and still tell the front end.
  machine.context().mic_muted_tx.reset();
  deliver(ev::SetMicMuted{true});
  const std::vector<nlohmann::json> expected{nlohmann::json{{"muted", true}}};
  EXPECT_EQ(recorder.payloads_of("mic-muted-changed"), expected);
}

TEST(RecordingWatchTest, AWriteWithoutReceiversDoesNothing) {
  audio::WatchSender<bool> tx(false);
  // With no receiver the write is refused as a whole: send returns false, the value stays as it
  // was and the version does not move.
  EXPECT_FALSE(tx.send(true));
  EXPECT_FALSE(tx.current());
  EXPECT_EQ(tx.version(), 0u);
  {
    auto rx = tx.subscribe();
    // A copied receiver counts as one of its own and sees the same value, so the sender reports
    // two.
    auto copy = rx;
    EXPECT_EQ(tx.receiver_count(), 2u);
    EXPECT_TRUE(tx.send(true));
    EXPECT_TRUE(copy.get());
    EXPECT_EQ(tx.version(), 1u);
  }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_FALSE(tx.send(false));
  // The last accepted value outlives its receivers: it is still true, because the send(false) just
  // above was refused.
  EXPECT_TRUE(tx.current());
}

TEST(RecordingWatchTest, AReceiverWakesWhenTheValueChanges) {
  auto rt = Runtime::manual();
  audio::WatchSender<bool> tx(false);
  auto rx = tx.subscribe();
  std::optional<bool> seen;
  spawn_detached(
      rt->executor(),
      [&]() -> Task<void> {
        // Passes 0 as the version already seen. A new sender is at version 0, so the wait lasts
        // until the first accepted write.
        auto [version, value] = co_await rx.changed(0);
        seen = value;
      },
      "watcher");
  // Lets the watcher reach its wait before the value changes, so the send has to wake it. The
  // second run is then needed to resume the coroutine.
  rt->run_until_idle();
  EXPECT_FALSE(seen);
  tx.send(true);
  rt->run_until_idle();
  EXPECT_EQ(seen, true);
}

// ---- hosted canonical live transcript ----

TEST_F(RecordingStateMachineTest, HostedReportForAnotherMeetingIsLoggedAndChangesNothing) {
  start("rec-1");
  // An empty id is treated as another meeting too, not as a match for whichever session is active.
  for (const char* other : {"rec-2", ""}) {
    // Created anew in each pass, so the exact comparison below sees one line and not those of the
    // previous id.
    LogCapture log;
    deliver(ev::SetHostedCanonicalLiveTranscript{other, "cloud", true});
    EXPECT_FALSE(lifecycle->hosted_rx->get());
    EXPECT_FALSE(lifecycle->live->hosted_transcript_seen);
    const auto line = fmt::format(
        "[TranscriptionBilling] ignored hosted canonical transcript report source=cloud live=true recordingId={} "
        "(active session=rec-1): different meeting",
        other);
    EXPECT_EQ(log.recording_lines(), std::vector<std::string>{line});
    EXPECT_EQ(log.level_of(line), "WARN");
  }
}

TEST_F(RecordingStateMachineTest, HostedReportWithoutASessionIdNamesNoneAsTheActiveSession) {
  start("rec-1");
  // With no id in the context even "rec-1", the id this session started with, counts as a
  // different meeting.
  machine.context().session_id.reset();
  LogCapture log;
  deliver(ev::SetHostedCanonicalLiveTranscript{"rec-1", "bot", false});
  EXPECT_TRUE(log.contains(
      "[TranscriptionBilling] ignored hosted canonical transcript report source=bot live=false recordingId=rec-1 "
      "(active session=none): different meeting"));
}

TEST_F(RecordingStateMachineTest, HostedReportWithoutLiveTranscriptionIsOnlyADebugLine) {
  lifecycle->with_hosted_sender = false;
  start("rec-1");
  LogCapture log;
  deliver(ev::SetHostedCanonicalLiveTranscript{"rec-1", "cloud", true});
  const std::string line =
      "[TranscriptionBilling] hosted canonical transcript report source=cloud live=true recordingId=rec-1 arrived "
      "with no live transcription task";
  EXPECT_EQ(log.recording_lines(), std::vector<std::string>{line});
  EXPECT_EQ(log.level_of(line), "DEBUG");
  // The outcome object exists in this session, yet it stays unmarked: without the sender the
  // report stops at the debug line.
  EXPECT_FALSE(lifecycle->live->hosted_transcript_seen);
}

TEST_F(RecordingStateMachineTest, HostedReportSetsTheMarkOnceAndNeverClearsIt) {
  start("rec-1");
  {
    LogCapture log;
    deliver(ev::SetHostedCanonicalLiveTranscript{"rec-1", "cloud", true});
    EXPECT_EQ(log.recording_lines(),
              std::vector<std::string>{
                  "[TranscriptionBilling] hosted canonical transcript source=cloud live=true recordingId=rec-1"});
  }
  EXPECT_TRUE(lifecycle->hosted_rx->get());
  EXPECT_TRUE(lifecycle->live->hosted_transcript_seen);
  {
    // The same value again: no log line, no write.
    LogCapture log;
    // A repeated true would look the same by value alone. The version goes up with each accepted
    // write, so an unchanged one proves that nothing was sent.
    const auto version = machine.context().hosted_canonical_live_tx->version();
    deliver(ev::SetHostedCanonicalLiveTranscript{"rec-1", "cloud", true});
    EXPECT_TRUE(log.recording_lines().empty());
    EXPECT_EQ(machine.context().hosted_canonical_live_tx->version(), version);
  }
  // The watched value follows the report back to false, while the mark records that a hosted
  // transcript was seen at some point in the session.
  deliver(ev::SetHostedCanonicalLiveTranscript{"rec-1", "cloud", false});
  EXPECT_FALSE(lifecycle->hosted_rx->get());
  EXPECT_TRUE(lifecycle->live->hosted_transcript_seen);  // the mark stays
  EXPECT_TRUE(recorder.events().empty());
}

// ---- stop ----

TEST_F(RecordingStateMachineTest, StopTearsDownThenEmitsTheStopNoticeAndProcessingEventsWithMirrors) {
  bool finaliser_ran = false;
  // Emits the stop notice straight away but spawns the finaliser, so the notice comes first. The
  // id is captured by value because the finaliser runs after the hook has returned.
  lifecycle->on_teardown = [&](RecordingContext& ctx, const std::string& id) {
    emit_recording_stopped(ctx.app, id);
    spawn_recording_finalizer(ctx.app, id, "deepgram", [app = ctx.app, id, &finaliser_ran]() -> Task<void> {
      finaliser_ran = true;
      emit_processing_event(app, kProcessingFinished, id, "deepgram", ProcessingResult::succeeded());
      co_return;
    });
  };
  start("rec-7");
  deliver(ev::Pause{});
  // Drops the events of the pause above, so the list below starts with the stop.
  recorder.clear();
  LogCapture log;
  deliver(ev::Stop{});
  // The finaliser was spawned and not awaited by Stop, so it has to be run to its end before
  // finaliser_ran and the finished events are checked.
  rt->run_until_idle();

  EXPECT_TRUE(finaliser_ran);
  EXPECT_EQ(machine.state(), RecordingState::Idle);
  // The three stop names come first. Each processing event is then followed directly by its mirror
  // under the older-style "finalizing" or "finalized" name, and the payload checks below show that
  // each pair carries equal data.
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{
                                  "recording-stopped",
                                  "session-stopped",
                                  "stopped",
                                  "recording-processing-started",
                                  "recording-finalizing",
                                  "recording-processing-finished",
                                  "recording-finalized",
                              }));
  for (const char* name : {"recording-stopped", "session-stopped", "stopped"}) {
    EXPECT_EQ(recorder.payloads_of(name), std::vector<nlohmann::json>{"rec-7"});
  }
  EXPECT_EQ(recorder.payloads_of("recording-finalizing"), recorder.payloads_of("recording-processing-started"));
  EXPECT_EQ(recorder.payloads_of("recording-finalized"), recorder.payloads_of("recording-processing-finished"));
  EXPECT_TRUE(log.contains("[FSM] running_paused -> Stop event received, transitioning to idle"));

  // The context is as a fresh one: a new session can start.
  const auto& ctx = machine.context();
  EXPECT_FALSE(ctx.session_id);
  EXPECT_FALSE(ctx.started_at);
  EXPECT_FALSE(ctx.paused_at);
  // Here the starting value is true, so a reset that simply cleared each flag to false would be
  // wrong.
  EXPECT_TRUE(ctx.run_transcription);
  EXPECT_FALSE(ctx.shutting_down->load());
  start("rec-8");
  EXPECT_EQ(machine.state(), RecordingState::RunningActive);
}

TEST(SessionSetupTest, TheBackendSettingNamesProviderModelAndDiarizationMode) {
  struct Case {
    const char* backend;
    TranscriptionMetadata expected;
  };
  // A known provider before a colon is split off and the model is trimmed, so "openai:
  // gpt-4o-transcribe " gives openai and gpt-4o-transcribe. A model of spaces counts as none. The
  // prefix must match exactly, case included: "groqx:model" and "OpenAI:m" stay whole as the
  // provider name and get the "channel" mode.
  const Case cases[] = {
      {"whisper", {"whisper", std::nullopt, "channel"}},
      {"deepgram", {"deepgram", std::nullopt, "deepgram"}},
      {"ql_transcription", {"ql_transcription", std::nullopt, "quillory"}},
      {"openai", {"openai", std::nullopt, "none"}},
      {"openai: gpt-4o-transcribe ", {"openai", "gpt-4o-transcribe", "none"}},
      {"groq:whisper-large-v3", {"groq", "whisper-large-v3", "channel"}},
      {"groq:   ", {"groq", std::nullopt, "channel"}},
      {"groqx:model", {"groqx:model", std::nullopt, "channel"}},
      {"OpenAI:m", {"OpenAI:m", std::nullopt, "channel"}},
  };
  for (const auto& c : cases) EXPECT_EQ(transcription_metadata_for_backend(c.backend), c.expected) << c.backend;
}

}  // namespace
}  // namespace ql::recording_core
