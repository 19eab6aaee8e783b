// Capture callbacks and the loopback loop across real threads, on the
// multi-threaded runtime with the real clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/capture_callbacks.hpp"
#include "audio/loopback_capture.hpp"
#include "audio/microphone_state.hpp"
#include "core/event_bus.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/temp_dir.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;

// Four simulated microphones each feed a channel through the real capture callbacks while a
// consumer thread empties it. Once the streams are gone and the channels drained, the samples
// counted on the sending side must equal those received plus those in dropped blocks.
TEST(CaptureDeliveryStressTest, EveryForwardedSampleIsReceivedOrCountedAsDropped) {
  Runtime runtime(RuntimeOptions{4, 2});
  platform::SimAudioHost host(runtime.clock(), runtime.executor());
  EventBus events;
  const SampleFormat formats[] = {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16, SampleFormat::F32};
  // Held by pointer because the consumer thread keeps the address of its lane, which must not move
  // when the vector grows.
  struct Lane {
    std::shared_ptr<MicCallbackContext> ctx;
    std::optional<Receiver<AudioBlock>> rx;
    std::unique_ptr<platform::CaptureStream> stream;
    std::thread consumer;
    std::atomic<std::uint64_t> received{0};
  };
  std::vector<std::unique_ptr<Lane>> lanes;
  // The counter is shared by the whole process, so the test measures the increase from here.
  const auto dropped_before = dropped_mic_chunks();
  for (int i = 0; i < 4; ++i) {
    const std::string id = "mic-" + std::to_string(i);
    host.plug(platform::SimDevice{id, id, true, false, {48000, 2, formats[i]}, 1ms,
                                  [](std::uint64_t n, std::size_t count) {
                                    return std::vector<double>(count, (n % 7) / 10.0);
                                  }});
    auto lane = std::make_unique<Lane>();
    // Lane 0's consumer sleeps 3 ms per block while its device produces one every 1 ms: about
    // three arrive for each one taken, so two slots soon fill.
    auto [tx, rx] = make_channel<AudioBlock>(i == 0 ? 2 : 64);  // lane 0 overflows
    lane->ctx = std::make_shared<MicCallbackContext>(MicCallbackContext{
        &events, id, std::make_shared<MicSignalWatch>(), MonotonicMillis(runtime.clock(), runtime.clock().now()),
        std::make_shared<std::atomic<bool>>(true), std::make_shared<MicDeliveryTimes>(),
        std::make_shared<std::atomic<std::uint64_t>>(0), std::move(tx), 2, {}});
    lane->rx.emplace(std::move(rx));
    auto callbacks = mic_stream_callbacks(lane->ctx, formats[i]);
    lane->stream = std::move(host.build_input_stream(id, {48000, 2, formats[i]}, *callbacks).value());
    // Moving the unique_ptr into the vector below leaves the Lane where it is, so this pointer
    // stays valid until the consumer is joined.
    Lane* raw = lane.get();
    lane->consumer = std::thread([raw, slow = i == 0] {
      while (auto block = raw->rx->recv_blocking()) {
        raw->received.fetch_add(block->size());
        if (slow) std::this_thread::sleep_for(3ms);
      }
    });
    ASSERT_TRUE(lane->stream->play());
    lanes.push_back(std::move(lane));
  }
  // At least 400 ms, and until the overflowing lane has dropped a block (a
  // busy machine may run its 1 ms producer late for a while).
  std::this_thread::sleep_for(400ms);
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       dropped_mic_chunks() == dropped_before && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  std::uint64_t forwarded = 0;
  for (auto& lane : lanes) {
    lane->stream.reset();  // no callback runs after this
    // Read only after the stream is destroyed: a block delivered after the read would be received
    // but not counted here, and the sums would differ.
    forwarded += lane->ctx->forwarded_samples->load();
    // Replacing the sender closes the channel even if something else still holds the context.
    // Without it the consumer would wait in recv_blocking and the join below would hang.
    lane->ctx->chunks = Sender<AudioBlock>();  // the consumer sees the end
    lane->ctx.reset();
  }
  for (auto& lane : lanes) lane->consumer.join();
  std::uint64_t received = 0;
  for (auto& lane : lanes) received += lane->received.load();
  // Every block of every lane is 48 mono samples (1 ms at 48 kHz).
  const auto dropped = dropped_mic_chunks() - dropped_before;
  // forwarded counts dropped blocks too: with 4800 samples forwarded and 10 blocks dropped, 4800 -
  // 480 = 4320 are received.
  EXPECT_EQ(forwarded, received + dropped * 48);
  EXPECT_GT(dropped, 0u);
  EXPECT_GT(received, 0u);
}

TEST(CaptureDeliveryStressTest, LoopbackKeepsPacketOrderWhileAnotherThreadRequestsAReinit) {
  Runtime runtime(RuntimeOptions{2, 1});
  platform::SimAudioHost host(runtime.clock(), runtime.executor());
  host.plug(platform::SimDevice{"spk", "Speakers", false, true});
  host.set_default_output("spk");
  // The flag is shared by the process; one left set could end the loop before any packet arrives.
  speaker_reinit_requested().store(false);
  // Room for far more than the 5000 packets, so a full channel cannot cause a gap in the sequence.
  auto [tx, rx] = make_channel<CaptureAudioMessage>(100000);
  std::atomic<bool> run{true};
  std::optional<Result<LoopbackEnd>> outcome;
  // The thread moves from its own copy of tx. The test's sender stays open, which is why the
  // messages are read with try_recv after the join.
  std::thread loop([&, tx]() mutable { outcome = run_wasapi_loopback_capture(host, {}, std::move(tx), run); });
  while (host.open_loopbacks("spk") == 0) std::this_thread::sleep_for(1ms);

  std::thread producer([&] {
    for (int i = 0; i < 5000; ++i) {
      // Both channels carry the packet's number, so the mono sample equals it and shows its place
      // in the order.
      host.push_loopback_packet("spk", platform::LoopbackPacket{{float(i), float(i)}, 1, false});
      if (i % 100 == 0) std::this_thread::sleep_for(1ms);
    }
    speaker_reinit_requested().store(true);
  });
  producer.join();
  loop.join();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, LoopbackEnd::ReinitRequested);
  float expected = 0.0f;
  while (auto message = rx.try_recv()) {
    const auto& block = std::get<AudioBlock>(*message);
    ASSERT_EQ(block.size(), 1u);
    ASSERT_EQ(block[0], expected);
    expected += 1.0f;
  }
  // The request may overtake packets still queued, so the test demands an unbroken run from 0, not
  // all 5000.
  EXPECT_GT(expected, 0.0f);
  speaker_reinit_requested().store(false);
}

TEST(MicrophoneStateStressTest, SelectionsAndCaptureReportsFromManyThreads) {
  test::TestHome home;
  Runtime runtime(RuntimeOptions{2, 1});
  EventBus events;
  SettingsStores settings;
  std::atomic<int> reinits{0};
  MicrophoneCaptureState mic(MicrophoneSelectionHooks{[&] { ++reinits; }, {}});
  auto session = mic.begin_microphone_session(settings, events, std::nullopt);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      // The ids are 0-49, 100-149 and 200-249, so no selection repeats another and each should
      // call the hook: 3 x 50 = 150.
      for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(mic.set_microphone_device(settings, events, "mic-" + std::to_string(t * 100 + i)));
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i)
      if (auto req = mic.take_requested_microphone(session))
        (void)mic.mark_microphone_capturing(session, req->first, req->second.value_or("default"));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 500; ++i) (void)mic.get_microphone_state(settings, std::nullopt);
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(reinits.load(), 150);
  // The capture thread may have taken the last selection already; a request must still be returned
  // here.
  auto req = mic.take_requested_microphone(session);
  ASSERT_TRUE(req);
  EXPECT_TRUE(mic.mark_microphone_capturing(session, req->first, "final"));
  mic.end_microphone_session(session);
  EXPECT_EQ(mic.snapshot()["status"], "idle");
}

}  // namespace
}  // namespace ql::audio
