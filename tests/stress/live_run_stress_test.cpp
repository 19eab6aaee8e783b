// The live transcription run on the multi-threaded runtime: the hosted
// flag flipped from another thread while sessions start and are dropped,
// audio fed from a capture-like thread, the viewer registry's expiry on
// the workers; every run ends when its audio ends.

#include <thread>

#include "recording_flows/live_transcription_run.hpp"
#include "stress_support.hpp"
#include "support/real_app.hpp"
#include "transcription/live_viewer_registry.hpp"

namespace ql::stress {
namespace {

// Stands in for a provider's stream: about once a millisecond it throws away whatever audio is
// queued and looks at its reasons to end. It ends with success once both audio channels are
// disconnected, once the hosted flag reads true, or once viewer demand reads false. A receiver
// passed as nullopt takes its reason away, so the on-device variant below can end only with its
// audio.
Task<Result<void>> stand_in_loop(Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                                 std::optional<audio::WatchReceiver<bool>> hosted,
                                 std::optional<audio::WatchReceiver<bool>> viewers, Clock& clock) {
  for (;;) {
    if (mic.is_disconnected() && speaker.is_disconnected()) co_return Result<void>{};
    if ((hosted && hosted->get()) || (viewers && !viewers->get())) co_return Result<void>{};
    // The queues have a fixed capacity and the feeder ignores refused sends, so both are emptied
    // on each pass instead of taking one block at a time.
    while (mic.try_recv()) {
    }
    while (speaker.try_recv()) {
    }
    // Suspends the coroutine and gives its worker back; without a suspension here each session
    // would hold one of the four workers until it ended.
    co_await sleep_for(clock, std::chrono::milliseconds(1));
  }
}

TEST(LiveRunStressTest, FlagFlipsFromAnotherThreadNeverStopARunFromEndingWithItsAudio) {
  test::RealApp real(RuntimeOptions{4, 2, nullptr});
  Runtime& rt = *real.runtime;
  auto registry = std::make_shared<transcription::LiveTranscriptViewerRegistry>(rt.clock(), rt.executor());
  // Shared by the test thread and the flipper without a lock. That holds because the test thread
  // draws only before it starts the flipper, and next draws after joining it.
  std::minstd_rand random(7);
  std::atomic<int> sessions{0};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "recording_" + std::to_string(round);
    ASSERT_TRUE(registry->set_viewer(id, "view", true));
    recording_flows::LiveRunServices services;
    // The service closures borrow this and other locals by reference, so the run has to be joined
    // before the round's scope closes.
    Clock& clock = rt.clock();
    services.run_deepgram = [&](transcription::DeepgramStreamInputs in) {
      ++sessions;
      return stand_in_loop(std::move(in.mic), std::move(in.speaker), std::move(in.hosted_transcript),
                           std::move(in.viewer_demand), clock);
    };
    services.run_cloud = [&](transcription::CloudStreamInputs in) {
      ++sessions;
      return stand_in_loop(std::move(in.mic), std::move(in.speaker), std::move(in.hosted_transcript),
                           std::move(in.viewer_demand), clock);
    };
    services.run_asr = [&](std::string, Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                           std::filesystem::path) -> Task<void> {
      ++sessions;
      (void)co_await stand_in_loop(std::move(mic), std::move(speaker), std::nullopt, std::nullopt, clock);
    };
    // Even rounds offer an on-device model and odd rounds offer none, so the runs are tried both
    // with and without one to turn to.
    services.load_on_device_transcriber = [round]() -> Task<std::optional<std::string>> {
      if (round % 2 == 0) co_return std::string("whisper");
      co_return std::nullopt;
    };
    services.viewer_demand = [&](const std::string& rid) { return registry->demand(rid); };

    audio::WatchSender<bool> hosted(false);
    auto [mic_tx, mic_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    auto [spk_tx, spk_rx] = make_channel<audio::AudioBlock>(audio::kLiveQueueCapacity);
    recording_flows::LiveRunInputs in{"deepgram",        id,
                                        std::move(mic_rx), std::move(spk_rx),
                                        real.home.root(),  std::make_shared<recording_core::LiveTranscriptionOutcome>(),
                                        hosted.subscribe()};
    auto run = spawn<Result<void>>(rt.executor(),
                                   recording_flows::run_live_transcription({rt, real.events, real.settings}, services, std::move(in)));
    // Between 1 and 6 flips. The flipper sends true first and then alternates, so 3 flips give
    // true, false, true and leave the flag on, while 2 leave it off.
    const int flips = 1 + static_cast<int>(random() % 6);
    std::thread flipper([&] {
      for (int i = 0; i < flips; ++i) {
        hosted.send(i % 2 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 800));
      }
    });
    // The channel senders are moved into the closure so that no other copy in the test keeps the
    // channels open once feeding is over.
    std::thread feeder([mic = std::move(mic_tx), spk = std::move(spk_tx)]() mutable {
      for (int i = 0; i < 50; ++i) {
        (void)mic.try_send(audio::AudioBlock(960, 0.1f));
        (void)spk.try_send(audio::AudioBlock(960, 0.1f));
        // Pauses at blocks 0, 10, 20, 30 and 40, so the audio spans at least 1.5 ms and overlaps
        // the flips instead of arriving in one burst.
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    flipper.join();
    feeder.join();  // the senders go with the thread's lambda
    // The inner limit is reported as a join status; the outer one is 5 s longer so that the status
    // arrives before the blocking wait itself gives up.
    auto out = rt.block_on(run.join_until(rt.clock(), rt.clock().now() + kHangLimit), kHangLimit + 5s);
    ASSERT_EQ(out.status, JoinStatus::Completed);
    ASSERT_TRUE(out.value && *out.value);
  }
  // Counted per service call, so a round that starts a second session adds 2; hence a lower bound
  // and not an exact count.
  EXPECT_GE(sessions.load(), 40);
}

}  // namespace
}  // namespace ql::stress
