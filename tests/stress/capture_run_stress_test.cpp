// A whole capture run across real threads, on the multi-threaded runtime
// with the real clock: the simulated microphone's callback thread, the
// resampler, the system-audio thread and the supervising capture thread,
// feeding the mixer task, which feeds the save task, then a stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/audio_mixer.hpp"
#include "audio/capture_recovery.hpp"
#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;

// Each of three rounds joins a capture thread and a mixer task with fresh channels, feeds loopback
// packets while the simulated microphone runs, and ends both by clearing the shared `run` flag.
// The mixed level shows whether both sources arrived, and the host's counters show whether a
// stream or loopback stayed open.
TEST(CaptureRunStressTest, RecordsFromBothSourcesAndStopsCleanlyRoundAfterRound) {
  test::RealApp real(RuntimeOptions{2, 2});
  Runtime& runtime = *real.runtime;
  EventBus& events = real.events;
  SettingsStores& settings = real.settings;
  auto host = std::make_shared<platform::SimAudioHost>(runtime.clock(), runtime.executor());
  platform::SimDevice mic{"mic-1", "Desk Mic", true, false};
  // A constant level makes the mixed peak predictable, whichever samples end up in a block.
  mic.signal = [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); };
  host->plug(mic);
  host->plug(platform::SimDevice{"spk-1", "Speakers", false, true});
  host->set_default_input("mic-1");
  host->set_default_output("spk-1");
  auto devices = make_audio_devices(host);

  // The runtime, host and devices carry over between rounds, so a stream left open by one round
  // would show in the counters. The channels, flags and promise are made anew, since a promise
  // accepts only one value.
  for (int round = 0; round < 3; ++round) {
    auto ch = create_audio_pipeline_channels();
    auto run = std::make_shared<std::atomic<bool>>(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<Result<void>> ready;
    auto readiness = std::make_shared<CaptureReadinessSlot>([&](Result<void> r) { ready.set_value(std::move(r)); });

    AudioMixerInputs mix{RecorderApp{runtime, events, settings}, runtime.clock().now(), ch.mic_samples.rx,
                         ch.speaker_samples.rx, ch.mixed_output.tx, run};
    auto mixer = spawn(runtime.executor(), run_audio_mixer(std::move(mix)));

    CaptureRecoveryInputs in;
    in.app.emplace(RecorderApp{runtime, events, settings});
    in.devices = devices;
    in.mic_sender = ch.mic_samples.tx;
    in.speaker_sender = ch.speaker_samples.tx;
    in.run = run;
    in.stop = stop;
    in.readiness = readiness;
    in.sleep = clock_thread_sleep(runtime);
    std::thread capture(run_capture_thread, std::move(in), run, [](std::string) {});
    // Only the capture thread and the mixer hold the ends now (and the
    // test, the saved output).
    auto saved = ch.mixed_output.rx;
    // `saved` had to be copied out first, because this reset drops the ends that `ch` held. A
    // sender left here would outlive the capture thread and could keep the mixer's input open
    // after the stop.
    ch = {};

    auto started = ready.get_future();
    ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(started.get());
    // Record until a block carries both sources (threads may start late on
    // a busy machine), then stop.
    float loudest = 0.0f;
    std::size_t blocks = 0;
    // Takes what is queued without waiting, so it serves both during the run and after the mixer
    // has ended. A plain maximum is enough for the peak because both test signals are positive.
    auto drain = [&] {
      while (auto block = saved.try_recv()) {
        ++blocks;
        for (float x : *block) loudest = std::max(loudest, x);
      }
    };
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The microphone alone gives 0.1 x 3 = 0.3 and system audio alone 0.2, so only a block holding
    // both reaches 0.5. The deadline ends the loop on failure too, and the expectations below then
    // report what was missing.
    while (std::chrono::steady_clock::now() < give_up && (blocks <= 5 || loudest < 0.5f - 1e-5f)) {
      host->push_loopback_packet("spk-1", platform::LoopbackPacket{std::vector<float>(960, 0.2f), 480, false});
      std::this_thread::sleep_for(50ms);
      drain();
    }
    // Order matters from here: the flag ends the capture thread, the mixer is joined after its
    // source has stopped, and the last drain runs once no more blocks can be added.
    run->store(false);
    capture.join();
    runtime.block_on(mixer.join(), 10s);
    drain();
    EXPECT_GT(blocks, 5u);
    EXPECT_NEAR(loudest, 0.5f, 1e-5);  // microphone 0.1 times 3, plus system audio 0.2
    EXPECT_EQ(host->live_streams(), 0u);
    EXPECT_EQ(host->open_loopbacks("spk-1"), 0u);
  }
}

// There is no mixer here: the test keeps both receivers and counts the blocks of each source
// separately, before, during and after the microphone's absence.
TEST(CaptureRunStressTest, SystemAudioFlowsWhileTheMicrophoneIsRebuilt) {
  test::RealApp real(RuntimeOptions{2, 2});
  Runtime& runtime = *real.runtime;
  auto host = std::make_shared<platform::SimAudioHost>(runtime.clock(), runtime.executor());
  platform::SimDevice mic{"mic-1", "Desk Mic", true, false};
  mic.signal = [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); };
  host->plug(mic);
  host->plug(platform::SimDevice{"spk-1", "Speakers", false, true});
  host->set_default_input("mic-1");
  host->set_default_output("spk-1");
  auto devices = make_audio_devices(host);
  auto ch = create_audio_pipeline_channels();
  auto run = std::make_shared<std::atomic<bool>>(true);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::promise<Result<void>> ready;
  auto readiness = std::make_shared<CaptureReadinessSlot>([&](Result<void> r) { ready.set_value(std::move(r)); });
  CaptureRecoveryInputs in;
  in.app.emplace(real.recorder_app);
  in.devices = devices;
  in.mic_sender = ch.mic_samples.tx;
  in.speaker_sender = ch.speaker_samples.tx;
  in.run = run;
  in.stop = stop;
  in.readiness = readiness;
  in.sleep = clock_thread_sleep(runtime);
  std::thread capture(run_capture_thread, std::move(in), run, [](std::string) {});
  auto mic_rx = ch.mic_samples.rx;
  auto speaker_rx = ch.speaker_samples.rx;
  // The receivers were copied out above; the reset leaves the senders to the capture thread.
  ch = {};
  auto started = ready.get_future();
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(started.get());

  // What each channel carried while `for_a_while` ran.
  auto traffic = [&](auto for_a_while) {
    std::size_t mic_blocks = 0, speaker_blocks = 0;
    // The caller decides how long to run, and this step is what it repeats: push one loopback
    // packet, wait 20 ms, then empty both channels. Emptying both each time keeps old blocks from
    // being counted in a later phase.
    for_a_while([&] {
      host->push_loopback_packet("spk-1", platform::LoopbackPacket{std::vector<float>(960, 0.2f), 480, false});
      std::this_thread::sleep_for(20ms);
      while (mic_rx.try_recv()) ++mic_blocks;
      while (speaker_rx.try_recv()) ++speaker_blocks;
    });
    return std::pair{mic_blocks, speaker_blocks};
  };
  // The time is checked only between steps, so a run can last one step longer than asked.
  auto for_ms = [](int ms) {
    return [ms](const std::function<void()>& step) {
      for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
           std::chrono::steady_clock::now() < until;)
        step();
    };
  };
  (void)traffic(for_ms(300));
  host->unplug("mic-1");
  (void)traffic(for_ms(200));  // the microphone's last blocks drain
  // The microphone is gone and its rebuilds fail; what the machine plays
  // goes on being recorded.
  const auto [mic_gone, speaker_while_gone] = traffic(for_ms(1500));
  // Exactly zero can be expected only because the 200 ms run before it threw away blocks queued
  // before the unplugging.
  EXPECT_EQ(mic_gone, 0u);
  // A step takes at least 20 ms, so 1500 ms allows at most 75 packets; asking for more than 20
  // blocks leaves room for a slow machine.
  EXPECT_GT(speaker_while_gone, 20u);
  EXPECT_EQ(host->open_loopbacks("spk-1"), 1u);
  host->plug(mic);
  host->set_default_input("mic-1");
  std::size_t mic_back = 0;
  // Waits in 100 ms slices for the first microphone block, so a quick rebuild ends the test early
  // and a slow one has ten seconds. System audio is still pushed and drained meanwhile.
  for (const auto until = std::chrono::steady_clock::now() + 10s; mic_back == 0 && std::chrono::steady_clock::now() < until;)
    mic_back += traffic(for_ms(100)).first;
  EXPECT_GT(mic_back, 0u) << "the microphone was not rebuilt";
  run->store(false);
  capture.join();
  EXPECT_EQ(host->live_streams(), 0u);
  EXPECT_EQ(host->open_loopbacks("spk-1"), 0u);
}

}  // namespace
}  // namespace ql::audio
