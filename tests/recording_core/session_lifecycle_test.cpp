// The recording session's real set-up and tear-down, driven by the state
// machine on the manual runtime with the simulated sound machine: the
// refusals, a microphone that never starts, what a session holds while it
// runs, and how its stop hands the session to the right finaliser.

#include <gtest/gtest.h>


#include <algorithm>
#include <thread>

#include "audio/audio_save.hpp"
#include "recording_core/capture_lifecycle.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/session_finalizers.hpp"
#include "core/fs_util.hpp"
#include "audio/device_test_support.hpp"
#include "recording_test_support.hpp"
#include "support/threads.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

// Threads of this process whose name is `name`.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& t : ql::test::threads_of())
    if (t.name == name) ++count;
  return count;
}

class SessionLifecycleTest : public ::testing::Test, public audio::test::DeviceFixture {
 protected:
  SessionLifecycleTest() {
    plug_usual_devices();
    host->set_signal("mic-1", [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); });
  }
  ~SessionLifecycleTest() override {
    // A capture thread left running (detached) must end before the host,
    // the clock and the runtime it uses go away.
    host->hold_play("mic-1", false);
    for (int i = 0; i < 2000 && threads_named("ql-capture") > 0; ++i) {
      runtime->advance(100ms);
      std::this_thread::sleep_for(1ms);
    }
  }

  std::shared_ptr<RecordingStateMachine> machine() {
    SessionHooks h;
    h.stamp_transcription_metadata = [this](std::string id, TranscriptionMetadata m) {
      stamps.emplace_back(std::move(id), std::move(m));
    };
    h.log_memory_usage = [this](std::string_view label) { checkpoints.emplace_back(label); };
    h.run_live_transcription_task = [this](LiveTranscriptionInputs in) -> Task<void> {
      live_backends.push_back(in.backend);
      co_await run_audio_only_live_task(std::move(in));
    };
    h.clear_whisper_model_cache = [this] { ++model_releases; };
    h.run_dictation_transcription = [this](std::string id, std::string) -> Task<void> {
      dictation_passes.push_back(id);
      co_return;
    };
    h.start_post_processing = [this](std::string id, std::optional<std::string>) { post_processed.push_back(id); };
    return std::make_shared<RecordingStateMachine>(RecorderApp{*runtime, events, settings},
                                                   make_capture_session_lifecycle(core, devices, std::move(h)));
  }

  // The recording core's services as the program wires them, without
  // kept toasts (none were under management here).
  RecordingCoreServices core{RecorderApp{*runtime, events, settings}, std::make_shared<SessionFinalizers>(), nullptr};

  StartSessionParams params(std::string id) {
    StartSessionParams p;
    p.session_id = id;
    p.recording_dir = (recordings / id).string();
    return p;
  }

  // Runs the runtime until nothing is left to do, letting work on other
  // threads (capture, blocking pool) come back.
  void settle() {
    for (int quiet = 0; quiet < 3;) {
      if (runtime->run_until_idle() == 0) {
        ++quiet;
        std::this_thread::sleep_for(1ms);
      } else {
        quiet = 0;
      }
    }
  }
  // Moves the clock `step` at a time until `done` holds (bounded).
  template <class Pred>
  bool drive_until(Pred done, Duration step = 20ms, int max_steps = 20'000) {
    for (int i = 0; i < max_steps; ++i) {
      settle();
      if (done()) return true;
      runtime->advance(step);
    }
    return done();
  }
  void deliver(std::shared_ptr<RecordingStateMachine> fsm, RecordingEvent event, Duration step = 20ms) {
    bool done = false;
    spawn_detached(
        runtime->executor(),
        [fsm, event = std::move(event), &done]() mutable -> Task<void> {
          co_await fsm->handle(std::move(event));
          done = true;
        },
        "deliver");
    ASSERT_TRUE(drive_until([&] { return done; }, step));
  }

  std::shared_ptr<audio::AudioDevices> devices = audio::make_audio_devices(host);
  ql::test::TempDir recordings;
  EventRecorder recorded{events};
  std::vector<std::pair<std::string, TranscriptionMetadata>> stamps;
  std::vector<std::string> checkpoints, live_backends, dictation_passes, post_processed;
  int model_releases = 0;
};

TEST_F(SessionLifecycleTest, AStartDuringATeardownOrBesideARunningCaptureIsRefusedAndChangesNothing) {
  auto fsm = machine();
  fsm->context().shutting_down->store(true);
  LogCapture log;
  deliver(fsm, recording_event::Start{params("recording_1")});
  EXPECT_EQ(fsm->state(), RecordingState::Idle);
  EXPECT_EQ(fsm->take_last_start_error(), "capture teardown still in progress");
  EXPECT_TRUE(log.contains("[FSM] capture teardown still in progress; skip duplicate start"));
  EXPECT_FALSE(fsm->context().session_id);
  EXPECT_FALSE(fsm->context().is_recording);
  EXPECT_TRUE(recorded.events().empty());
  EXPECT_EQ(threads_named("ql-capture"), 0);

  // A capture thread still in the context: a second one would record the
  // same devices beside it, so the start says so instead of succeeding.
  fsm->context().shutting_down->store(false);
  auto gate = std::make_shared<std::atomic<bool>>(false);
  fsm->context().audio_thread.emplace(audio::CaptureThreadHandle::start([gate] {
    while (!gate->load()) std::this_thread::sleep_for(1ms);
  }));
  deliver(fsm, recording_event::Start{params("recording_2")});
  EXPECT_EQ(fsm->state(), RecordingState::Idle);
  EXPECT_EQ(fsm->take_last_start_error(), "a capture session is already running");
  EXPECT_TRUE(log.contains("[FSM] audio_thread already running; refusing duplicate start"));
  EXPECT_FALSE(fsm->context().channels);
  EXPECT_EQ(recorded.count("recording-started"), 0u);
  gate->store(true);
}

TEST_F(SessionLifecycleTest, AMicrophoneThatNeverStartsFailsTheStartAfterTenSecondsAndIsLeftBehind) {
  host->hold_play("mic-1", true);
  auto fsm = machine();
  LogCapture log;
  const Instant started = runtime->clock().now();
  bool done = false;
  spawn_detached(
      runtime->executor(),
      [&]() -> Task<void> {
        co_await fsm->handle(recording_event::Start{params("recording_3")});
        done = true;
      },
      "start");
  ASSERT_TRUE(drive_until([&] { return host->plays_held() == 1; }, 1ms));
  drive_until([&] { return done; }, 100ms);
  ASSERT_TRUE(done);
  // Ten seconds after the device was asked to start (the clock moves in
  // steps of 100 ms here).
  EXPECT_GE(runtime->clock().now() - started, kCaptureReadinessTimeout);
  EXPECT_LT(runtime->clock().now() - started, kCaptureReadinessTimeout + 150ms);
  EXPECT_EQ(fsm->take_last_start_error(),
            "Microphone capture failed to start: timed out waiting for the microphone stream to start");
  EXPECT_TRUE(log.contains("[FSM] Detaching timed-out audio startup thread"));
  // Still stuck in the device, but no longer the session's.
  EXPECT_EQ(threads_named("ql-capture"), 1);
  const auto& ctx = fsm->context();
  EXPECT_FALSE(ctx.audio_thread);
  EXPECT_FALSE(ctx.session_id);
  EXPECT_FALSE(ctx.is_recording);
  EXPECT_FALSE(ctx.mic_muted_tx);
  EXPECT_FALSE(ctx.hosted_canonical_live_tx);
  EXPECT_EQ(recorded.count("recording-started"), 0u);
  // Once the device answers, the thread sees the start was given up and ends.
  host->hold_play("mic-1", false);
  EXPECT_TRUE(drive_until([] { return threads_named("ql-capture") == 0; }, 100ms, 2000));
}

TEST_F(SessionLifecycleTest, ARecordingRunsItsTasksAndItsStopHandsThemToTheRecordingFinalizer) {
  write_settings({{"transcription_backend", "groq: whisper-large-v3 "}});
  auto fsm = machine();
  auto p = params("recording_4");
  p.run_transcription = true;
  p.capture_system_audio = true;
  p.speaker_device = "  System-Default ";
  LogCapture log;
  deliver(fsm, recording_event::Start{p});
  ASSERT_EQ(fsm->state(), RecordingState::RunningActive) << fsm->take_last_start_error().value_or("");
  const auto& ctx = fsm->context();
  EXPECT_EQ(ctx.session_id, "recording_4");
  EXPECT_EQ(ctx.transcription_backend, "groq: whisper-large-v3 ");
  EXPECT_TRUE(ctx.channels && ctx.mixer_task && ctx.save_task && ctx.live_transcription_task);
  EXPECT_TRUE(ctx.transcription_outcome && ctx.save_failed && ctx.hosted_canonical_live_tx);
  EXPECT_EQ(recorded.payloads_of("recording-started"), std::vector<nlohmann::json>{"recording_4"});
  EXPECT_EQ(stamps, (std::vector<std::pair<std::string, TranscriptionMetadata>>{
                        {"recording_4", {"groq", "whisper-large-v3", "channel"}}}));
  EXPECT_EQ(checkpoints, std::vector<std::string>{"recording-start"});
  // The watcher says so once its first look at the default output, on the
  // blocking pool, is back: on a loaded machine that can come after the
  // start has been delivered.
  for (int i = 0; i < 2000 && !log.contains("[AUDIO] Output-device watcher started"); ++i) {
    std::this_thread::sleep_for(5ms);
    settle();
  }
  EXPECT_TRUE(log.contains("[AUDIO] Output-device watcher started"));
  settle();
  EXPECT_EQ(live_backends, std::vector<std::string>{"groq: whisper-large-v3 "});

  // Three seconds of audio, then the stop.
  drive_until([] { return false; }, 100ms, 30);
  recorded.clear();
  deliver(fsm, recording_event::Stop{}, 10ms);
  EXPECT_EQ(fsm->state(), RecordingState::Idle);
  // In this order (the save may finish, and report, before the capture
  // thread is joined).
  const std::vector<std::string> stop_order{"recording-stopped", "session-stopped", "stopped",
                                            "recording-processing-started", "recording-finalizing"};
  std::vector<std::string> names;
  for (auto& name : recorded.names())
    if (std::find(stop_order.begin(), stop_order.end(), name) != stop_order.end()) names.push_back(name);
  EXPECT_EQ(names, stop_order);
  EXPECT_TRUE(log.contains("[FSM] Detached recording finalizer for recording_4"));
  EXPECT_FALSE(ctx.session_id);
  EXPECT_FALSE(ctx.transcription_backend);
  EXPECT_FALSE(ctx.channels || ctx.mixer_task || ctx.save_task || ctx.live_transcription_task || ctx.audio_thread);
  EXPECT_FALSE(ctx.transcription_outcome || ctx.save_failed || ctx.is_recording || ctx.mic_muted_tx);
  EXPECT_TRUE(ctx.run_transcription);
  EXPECT_FALSE(ctx.shutting_down->load());

  // The finaliser finishes the files, then reports and releases.
  auto finalizers = core.finalizers;
  ASSERT_TRUE(finalizers);
  ASSERT_TRUE(drive_until([&] { return recorded.count("recording-processing-finished") == 1; }, 10ms, 5000));
  EXPECT_EQ(finalizers->pending(), 0u);
  const auto status = nlohmann::json::parse(read_file(recordings / "recording_4" / audio::kCaptureAudioStatusFile).value());
  EXPECT_TRUE(status["complete"].get<bool>());
  EXPECT_GE(status["samples"].get<std::uint64_t>(), 3u * 48000u);
  EXPECT_EQ(recorded.payloads_of("recording-audio-ready"), std::vector<nlohmann::json>{"recording_4"});
  drive_until([&] { return checkpoints.size() == 3; }, 10ms, 200);
  EXPECT_EQ(model_releases, 1);
  EXPECT_EQ(checkpoints, (std::vector<std::string>{"recording-start", "recording-stop-begin",
                                                   "recording-stop-complete"}));
  EXPECT_EQ(post_processed, std::vector<std::string>{"recording_4"});
  EXPECT_EQ(threads_named("ql-capture"), 0);
}

TEST_F(SessionLifecycleTest, WithoutLiveTranscriptionNothingIsReadStampedOrStreamed) {
  write_settings({{"transcription_backend", "deepgram"}});
  auto fsm = machine();
  auto p = params("recording_5");
  p.capture_system_audio = true;
  p.speaker_device = "Speakers";  // a named device follows no default
  LogCapture log;
  deliver(fsm, recording_event::Start{p});
  ASSERT_EQ(fsm->state(), RecordingState::RunningActive);
  EXPECT_TRUE(log.contains("[FSM] Transcription disabled for recording_5; skipping live transcription setup"));
  EXPECT_FALSE(fsm->context().transcription_backend);
  EXPECT_FALSE(fsm->context().live_transcription_task);
  EXPECT_FALSE(fsm->context().transcription_outcome);
  EXPECT_TRUE(stamps.empty());
  EXPECT_FALSE(log.contains("output-device watcher started"));
  deliver(fsm, recording_event::Stop{}, 10ms);
  ASSERT_TRUE(drive_until([&] { return !post_processed.empty(); }, 10ms, 5000));
  EXPECT_TRUE(live_backends.empty());
  // Not transcribed: post-processing reports the end, not the finaliser.
  EXPECT_EQ(recorded.count("recording-processing-finished"), 0u);
}

TEST_F(SessionLifecycleTest, ASnippetsStopGoesToTheSnippetFinalizerAndSevenLettersAreARecording) {
  auto fsm = machine();
  LogCapture log;
  deliver(fsm, recording_event::Start{params("snippet_20260101_101010")});
  ASSERT_EQ(fsm->state(), RecordingState::RunningActive);
  drive_until([] { return false; }, 100ms, 5);
  recorded.clear();
  deliver(fsm, recording_event::Stop{}, 10ms);
  EXPECT_TRUE(log.contains("[FSM] Detached snippet finalizer for snippet_20260101_101010"));
  EXPECT_TRUE(log.contains("[FSM] Skipping Whisper resource wait (streaming server not used)"));
  // The snippet finaliser, not the tear-down, says the snippet stopped.
  ASSERT_TRUE(drive_until([&] { return !dictation_passes.empty(); }, 10ms, 2000));
  EXPECT_EQ(dictation_passes, std::vector<std::string>{"snippet_20260101_101010"});
  EXPECT_EQ(recorded.count("recording-processing-started"), 0u);
  EXPECT_EQ(recorded.payloads_of("recording-stopped"), std::vector<nlohmann::json>{"snippet_20260101_101010"});
  EXPECT_TRUE(log.contains("[FSM][SnippetTiming] backend=whisper audio_join="));

  deliver(fsm, recording_event::Start{params("snippet")});
  ASSERT_EQ(fsm->state(), RecordingState::RunningActive);
  deliver(fsm, recording_event::Stop{}, 10ms);
  EXPECT_TRUE(log.contains("[FSM] Detached recording finalizer for snippet"));
  EXPECT_TRUE(drive_until([&] { return post_processed.size() == 2; }, 10ms, 2000));
}

// Only the bar's meter shows a recording's levels, four frames a second; a
// snippet's levels also time the silence after the voice, in 100 ms steps.
// Told by the recording time between two reports, which a busy machine can
// stretch (a tick whose audio came late reports nothing) but never shorten.
TEST_F(SessionLifecycleTest, ARecordingReportsItsLevelsFourTimesASecondAndASnippetTen) {
  auto fsm = machine();
  for (const auto& [id, snippet] : {std::pair{"recording_6", false}, std::pair{"snippet_20260101_101011", true}}) {
    deliver(fsm, recording_event::Start{params(id)});
    ASSERT_EQ(fsm->state(), RecordingState::RunningActive) << id;
    recorded.clear();
    drive_until([] { return false; }, 20ms, 100);
    std::vector<double> at;
    for (const auto& p : recorded.payloads_of("audio-levels")) at.push_back(p.value("elapsedSec", 0.0));
    ASSERT_GE(at.size(), 3u) << id;
    double shortest = 1e9;
    for (std::size_t i = 1; i < at.size(); ++i) shortest = std::min(shortest, at[i] - at[i - 1]);
    if (snippet)
      EXPECT_LT(shortest, 0.2) << id;
    else
      EXPECT_GE(shortest, 0.229) << id;
    deliver(fsm, recording_event::Stop{}, 10ms);
  }
  // Their finalisers are done before the fixture goes.
  EXPECT_TRUE(drive_until([&] { return post_processed.size() == 2 && dictation_passes.size() == 1; }, 10ms, 2000))
      << post_processed.size() << " " << dictation_passes.size();
}

TEST_F(SessionLifecycleTest, ATeardownOfAnEmptyContextWarnsAndStillCompletes) {
  auto lifecycle = make_capture_session_lifecycle(core, devices, SessionHooks{});
  RecordingContext ctx = new_recording_fsm(RecorderApp{*runtime, events, settings});
  LogCapture log;
  bool done = false;
  spawn_detached(
      runtime->executor(),
      [&]() -> Task<void> {
        co_await lifecycle->teardown_resources(ctx);
        done = true;
      },
      "teardown");
  ASSERT_TRUE(drive_until([&] { return done; }));
  EXPECT_TRUE(log.contains("[FSM] No is_recording flag found!"));
  EXPECT_TRUE(log.contains("[FSM] No audio thread found!"));
  EXPECT_TRUE(log.contains("[FSM] Cleared shutting_down flag after capture teardown"));
  EXPECT_TRUE(log.contains("[FSM] teardown_resources completed"));
  EXPECT_FALSE(ctx.shutting_down->load());
  EXPECT_TRUE(recorded.events().empty());
}

}  // namespace
}  // namespace ql::recording_core
