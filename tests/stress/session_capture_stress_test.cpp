// The recording session's real set-up and tear-down driven by the state
// machine, on the multi-threaded runtime with the real clock and the
// simulated audio backend: Start records, Stop finishes the files.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/audio_save.hpp"
#include "recording_core/capture_lifecycle.hpp"
#include "recording_core/recording_state_machine.hpp"
#include "recording_core/session_finalizers.hpp"
#include "core/event_bus.hpp"
#include "core/fs_util.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/temp_dir.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;

// Member order matters here: the host is built from the runtime's clock and executor, and the
// devices from the host, so each must be declared after what it uses. Destruction runs the other
// way, which leaves the runtime and its temporary home until after the parts built on them.
struct SessionCaptureStress : ::testing::Test {
  test::TestHome home;
  Runtime runtime{RuntimeOptions{2, 2}};
  platform::SimShell shell;
  StateRegistry state;
  EventBus events;
  SettingsStores settings;
  platform::AppHandle app{runtime, shell, state, events, settings};
  std::shared_ptr<platform::SimAudioHost> host =
      std::make_shared<platform::SimAudioHost>(runtime.clock(), runtime.executor());
  std::shared_ptr<audio::AudioDevices> devices = audio::make_audio_devices(host);
  test::TempDir recordings;
  // Atomic so that the hooks can count from whichever thread runs them while the test thread
  // reads.
  std::atomic<int> source_ended{0}, capture_failed{0};
  RecordingCoreServices core{RecorderApp{runtime, events, settings}, std::make_shared<SessionFinalizers>(), nullptr};

  // The hooks capture this fixture, so a machine must not outlive it; the tests hold theirs in a
  // local, which is gone before the fixture is.
  std::unique_ptr<RecordingStateMachine> machine() {
    SessionHooks hooks;
    hooks.source_ended = [this](std::string) { ++source_ended; };
    hooks.capture_failed = [this](std::string) { ++capture_failed; };
    return std::make_unique<RecordingStateMachine>(RecorderApp{runtime, events, settings},
                                                   make_capture_session_lifecycle(core, devices, hooks));
  }
};

TEST_F(SessionCaptureStress, StartThenStopRecordsTheSimulatedMicrophoneRoundAfterRound) {
  platform::SimDevice mic{"mic-1", "Desk Mic", true, false};
  // A constant non-zero level, so the check on nonzero_samples can tell microphone signal from
  // silence.
  mic.signal = [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); };
  host->plug(mic);
  host->plug(platform::SimDevice{"spk-1", "Speakers", false, true});
  host->set_default_input("mic-1");
  host->set_default_output("spk-1");
  auto fsm = machine();
  for (int round = 0; round < 3; ++round) {
    const std::string id = "recording_2026010" + std::to_string(round);
    StartSessionParams params;
    params.session_id = id;
    params.recording_dir = (recordings.path() / id).string();
    params.capture_system_audio = true;
    runtime.block_on(fsm->handle(recording_event::Start{params}));
    ASSERT_EQ(fsm->state(), RecordingState::RunningActive) << fsm->take_last_start_error().value_or("");
    // Real time, since the runtime is on the real clock; the sample count below is measured
    // against this wait.
    std::this_thread::sleep_for(1500ms);
    runtime.block_on(fsm->handle(recording_event::Stop{}));
    ASSERT_EQ(fsm->state(), RecordingState::Idle);
    // The stop hands the files to the recording's finaliser.
    auto finalizers = core.finalizers;
    ASSERT_TRUE(finalizers);
    // Idle only means the stop was handled. The status file is read after the finalizers settle,
    // since they may still be writing when the state changes.
    ASSERT_TRUE(finalizers->wait_until_settled(20s));
    const auto status = nlohmann::json::parse(read_file(recordings.path() / id / audio::kCaptureAudioStatusFile).value());
    EXPECT_TRUE(status["complete"].get<bool>());
    const auto samples = status["samples"].get<std::uint64_t>();
    // 48 samples per millisecond over 1500 ms is 72000. sleep_for never returns early, so a slow
    // machine can only raise the count, and there is no upper bound to trip over.
    EXPECT_GE(samples, 1500u * 48u);  // the whole recorded time: the stop emits what the clock owes
    EXPECT_GT(status["nonzero_samples"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(host->live_streams(), 0u);
  }
  // Checked over all three rounds: a requested stop must not be reported as a lost source or a
  // failed capture.
  EXPECT_EQ(source_ended.load(), 0);
  EXPECT_EQ(capture_failed.load(), 0);
}

TEST_F(SessionCaptureStress, StopsRacingTheirFinalizersKeepEveryRecordingsEventsInOrder) {
  platform::SimDevice mic{"mic-1", "Desk Mic", true, false};
  mic.signal = [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); };
  host->plug(mic);
  host->set_default_input("mic-1");
  // Subscribed before the first start, so that no recording's early events are missed.
  EventRecorder recorder(events);
  auto fsm = machine();
  std::vector<std::string> ids;
  // Each start follows the previous stop at once, while that recording's
  // finaliser still joins its tasks.
  for (int round = 0; round < 6; ++round) {
    const std::string id = "recording_2026020" + std::to_string(round);
    ids.push_back(id);
    StartSessionParams params;
    params.session_id = id;
    params.recording_dir = (recordings.path() / id).string();
    params.run_transcription = true;
    runtime.block_on(fsm->handle(recording_event::Start{params}));
    ASSERT_EQ(fsm->state(), RecordingState::RunningActive) << fsm->take_last_start_error().value_or("");
    // Recordings last 0, 50, 100 and so on up to 250 ms, so the first is stopped as soon as it has
    // started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
    runtime.block_on(fsm->handle(recording_event::Stop{}));
  }
  ASSERT_TRUE(core.finalizers->wait_until_settled(20s));
  // Waits at most 2000 times 10 ms, about 20 s, for one finished event per recording. Running out
  // does not fail here; the comparison below then shows which event is missing.
  for (int i = 0; i < 2000 && recorder.count("recording-processing-finished") < ids.size(); ++i)
    std::this_thread::sleep_for(10ms);
  // Per recording: started, stopped, processing started, then finished.
  for (const auto& id : ids) {
    std::vector<std::string> seen;
    for (const auto& [name, payload] : recorder.events()) {
      // An event names its recording either as a bare string or in an object's "id". The is_object
      // test comes first because value() throws on any other kind of payload.
      const bool mine = payload == nlohmann::json(id) || (payload.is_object() && payload.value("id", "") == id);
      if (mine && (name == "recording-started" || name == "recording-stopped" ||
                   name == "recording-processing-started" || name == "recording-processing-finished"))
        seen.push_back(name);
    }
    // Comparing whole lists catches a missing, repeated or misplaced event. Events of different
    // recordings may still interleave, as each id is filtered separately.
    EXPECT_EQ(seen, (std::vector<std::string>{"recording-started", "recording-stopped",
                                              "recording-processing-started", "recording-processing-finished"}))
        << id;
    const auto status = nlohmann::json::parse(read_file(recordings.path() / id / audio::kCaptureAudioStatusFile).value());
    EXPECT_TRUE(status["complete"].get<bool>()) << id;
  }
}

// No device is plugged in, so there is no default microphone to open. The machine must be back at
// Idle when handle returns, without a Stop.
TEST_F(SessionCaptureStress, AStartWithoutAMicrophoneFailsWithTheCaptureError) {
  auto fsm = machine();
  StartSessionParams params;
  params.session_id = "recording_20260101_000000";
  params.recording_dir = (recordings.path() / params.session_id).string();
  runtime.block_on(fsm->handle(recording_event::Start{params}));
  EXPECT_EQ(fsm->state(), RecordingState::Idle);
  // Compared as an optional, so having no stored error fails as well as a different text.
  EXPECT_EQ(fsm->take_last_start_error(),
            "Microphone capture failed to start: The system default microphone is unavailable. Choose a microphone "
            "in Dozovoza settings.");
}

}  // namespace
}  // namespace ql::recording_core
