/*
 * Runs the loopback capture loop on a worker thread against simulated output devices, and checks
 * how it ends, what blocks it sends and which endpoint it opens. The test thread pushes packets,
 * flips flags and advances the manual clock on which the loop's waits depend. Results pass back
 * through a channel for audio and through a stored result that may be read once the worker has
 * finished. A process-wide reinit flag is shared by these tests, so the fixture resets it before
 * and after each one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/loopback_capture.hpp"
#include "device_test_support.hpp"
#include "support/log_capture.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;
using platform::LoopbackPacket;
using platform::SimDevice;

struct LoopbackTest : ::testing::Test, test::DeviceFixture {
  LoopbackTest() {
    speaker_reinit_requested().store(false);
    host->plug(SimDevice{"spk-1", "Speakers", false, true});
    // Two outputs share one name, so a lookup by name has to choose between them.
    host->plug(SimDevice{"spk-2", "USB Headset", false, true});
    host->plug(SimDevice{"spk-3", "USB Headset", false, true});
    host->plug(SimDevice{"mic-1", "Desk Mic", true, false});
    host->set_default_output("spk-1");
  }
  ~LoopbackTest() override {
    // The order matters: clear the flag, advance time so that a waiting loop wakes and sees it,
    // then join. Joining first would block on a clock nobody moves, and destroying a joinable
    // std::thread ends the program.
    run.store(false);
    // Let a loop that still waits see its next time-out.
    drive_until([&] { return !worker.joinable() || finished.load(); });
    if (worker.joinable()) worker.join();
    speaker_reinit_requested().store(false);
  }

  void start(SpeakerCaptureConfig config, const std::atomic<bool>* run_also = nullptr) {
    auto [tx, rx] = make_channel<CaptureAudioMessage>(64);
    blocks.emplace(std::move(rx));
    // The lambda owns its copies of the config and the sender; it is mutable so that the sender
    // can be moved into the loop.
    worker = std::thread([this, config, tx, run_also]() mutable {
      result = run_wasapi_loopback_capture(*host, config, std::move(tx), run, run_also);
      // Set after the result is stored, so a thread that sees true here may also read the result.
      finished.store(true);
    });
    // Returns when the endpoint has one open stream or the loop has already ended, so a test that
    // needs a running loop still has to check for that.
    drive_until([&] { return host->open_loopbacks(target(config)) == 1 || finished.load(); });
  }

  std::string target(const SpeakerCaptureConfig& config) {
    // Uses the same lookup rules as the capture config, so the stream count is read for the
    // endpoint the loop should open.
    return find_render_endpoint(*host, config.device_selection).value().id;
  }

  // Advances the manual clock in 10 ms steps while the loop waits on it,
  // until `done` holds; returns the time advanced.
  Duration drive_until(const std::function<bool()>& done, Duration limit = 5s) {
    // Two limits apply, one in simulated time and one of 5 real seconds, so a loop that never
    // satisfies the condition leads to a failed check instead of a hang. The returned time counts
    // simulated steps only: three advances give 30 ms.
    Duration advanced{0};
    const auto real_deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && advanced < limit && std::chrono::steady_clock::now() < real_deadline) {
      if (runtime->manual_clock()->pending() > 0) {
        runtime->advance(10ms);
        advanced += 10ms;
      } else {
        // Nothing waits on the clock yet; a short real sleep lets the worker get there.
        std::this_thread::sleep_for(1ms);
      }
    }
    return advanced;
  }

  // Polls in real time and leaves the clock alone, so no wait times out meanwhile. After 5 seconds
  // it returns what it has, which may be fewer than n; callers check the size.
  std::vector<AudioBlock> take_blocks(std::size_t n) {
    std::vector<AudioBlock> out;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (auto b = blocks->try_recv()) out.push_back(std::get<AudioBlock>(std::move(*b)));
      else std::this_thread::sleep_for(1ms);
    }
    return out;
  }

  std::atomic<bool> run{true};
  std::atomic<bool> finished{false};
  // Empty until the loop returns. Inside it, a Result holds either the way the loop ended or a
  // set-up error, which is why tests check two levels before reading the value.
  std::optional<Result<LoopbackEnd>> result;
  std::optional<Receiver<CaptureAudioMessage>> blocks;
  std::thread worker;
};

TEST_F(LoopbackTest, ReinitFlagEndsTheLoopWithinTheWaitLimit) {
  start({});
  ASSERT_FALSE(finished.load());
  speaker_reinit_requested().store(true);
  const auto took = drive_until([&] { return finished.load(); });
  worker.join();
  // This is simulated time in 10 ms steps, so a slow machine does not affect the bound.
  EXPECT_LE(took, 600ms);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, LoopbackEnd::ReinitRequested);
  // The loop takes the request down as it ends; otherwise the next loop would find it still set.
  EXPECT_FALSE(speaker_reinit_requested().load());
}

TEST_F(LoopbackTest, ARequestMadeBeforeTheLoopStartedDoesNotEndIt) {
  // Asked while no loop ran (between recordings): the loop opens the
  // current output anyway, so the request is already answered.
  speaker_reinit_requested().store(true);
  start({});
  host->push_loopback_packet("spk-1", LoopbackPacket{{0.5f, 0.5f}, 1, false});
  // A received block proves that the loop is up and reading before its survival is tested.
  ASSERT_EQ(take_blocks(1).size(), 1u);
  // One simulated second is longer than the 600 ms within which a live request ends the loop, so a
  // request that was still pending would have shown itself.
  drive_until([&] { return finished.load(); }, 1s);
  EXPECT_FALSE(finished.load());
  EXPECT_FALSE(speaker_reinit_requested().load());
}

TEST_F(LoopbackTest, AnOutputThatGoesAwayEndsTheLoopAndSaysWhy) {
  ql::test::LogCapture logs;
  start({});
  host->push_loopback_packet("spk-1", LoopbackPacket{{0.5f, 0.5f}, 1, false});
  ASSERT_EQ(take_blocks(1).size(), 1u);
  host->unplug("spk-1");
  drive_until([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(result && *result);
  // Losing the device is a normal way to end, reported as a value and not as an error; the cause
  // is found in the log.
  EXPECT_EQ(**result, LoopbackEnd::StreamEnded);
  EXPECT_TRUE(logs.contains("[Loopback] Loopback capture on Speakers ended: The requested device is no longer available."));
  EXPECT_TRUE(run.load());
}

TEST_F(LoopbackTest, ClearingTheSecondRunFlagEndsWithFalse) {
  // The loop keeps a pointer to this local, so the worker has to be joined before the test
  // returns.
  std::atomic<bool> also{true};
  start({}, &also);
  also.store(false);
  drive_until([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, LoopbackEnd::RunFlagCleared);
  // The first flag is still set, so clearing the second one is enough by itself.
  EXPECT_TRUE(run.load());
}

TEST_F(LoopbackTest, EveryReadyPacketBecomesOneMonoBlock) {
  start({});
  // Stereo frames are averaged to mono: (0.5 + 0.1) / 2 = 0.3 and (-1.0 + 1.0) / 2 = 0.
  host->push_loopback_packet("spk-1", LoopbackPacket{{0.5f, 0.1f, -1.0f, 1.0f}, 2, false});
  // A silent packet carries no samples, so its length comes from the frame count: three frames
  // become three zeros.
  host->push_loopback_packet("spk-1", LoopbackPacket{{}, 3, true});
  host->push_loopback_packet("spk-1", LoopbackPacket{{0.2f, 0.4f, 0.9f}, 1, false});  // a trailing half frame
  auto got = take_blocks(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (AudioBlock{0.3f, 0.0f}));
  EXPECT_EQ(got[1], (AudioBlock{0.0f, 0.0f, 0.0f}));
  ASSERT_EQ(got[2].size(), 1u);
  EXPECT_FLOAT_EQ(got[2][0], 0.3f);
}

// A wait that a packet ends cancels its time-out, whose callback runs later
// on the runtime. The stream counts as closed as soon as its capture is
// gone, whether or not that callback has run yet.
TEST_F(LoopbackTest, AClosedCaptureIsNotCountedWhileItsCancelledWaitIsPending) {
  auto opened = host->open_loopback("spk-1", 48000);
  ASSERT_TRUE(opened);
  auto capture = std::move(*opened);
  ASSERT_TRUE(capture->start());
  std::atomic<bool> waiting{false};
  std::thread reader([&] {
    // Set just before the wait, so it does not prove that the wait has begun; the loop below
    // therefore also asks for a pending timer.
    waiting.store(true);
    EXPECT_EQ(capture->wait(5s), platform::WaitOutcome::Ready);
  });
  while (!waiting.load() || runtime->manual_clock()->pending() == 0) std::this_thread::sleep_for(1ms);
  host->push_loopback_packet("spk-1", LoopbackPacket{{0.5f, 0.5f}, 1, false});
  // The reader must be out of the capture before it is stopped and destroyed.
  reader.join();
  ASSERT_TRUE(capture->stop());
  capture.reset();
  EXPECT_EQ(host->open_loopbacks("spk-1"), 0u);
}

TEST_F(LoopbackTest, SetUpFailureIsReported) {
  host->fail_open_loopback("spk-1", "busy");
  auto [tx, rx] = make_channel<CaptureAudioMessage>(4);
  // Runs directly on the test thread: opening fails before the loop reaches a wait, so no one has
  // to advance the clock.
  auto r = run_wasapi_loopback_capture(*host, {}, tx, run);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to initialize audio client: busy");
}

TEST_F(LoopbackTest, EndpointSelectionRules) {
  struct Case {
    std::optional<std::string> selection;
    std::string endpoint;
    bool warns;
  };
  // Ids and names match without regard to case, and surrounding blanks around the default keyword
  // are ignored. An unknown selection still gives an endpoint, the default one, and is told apart
  // by the warning.
  const std::vector<Case> cases = {
      {std::nullopt, "spk-1", false},
      {std::string("  System-DEFAULT "), "spk-1", false},
      {std::string("spk-2"), "spk-2", false},
      {std::string("usb headset"), "spk-2", false},  // case-insensitive name, first in order
      {std::string("SPK-3"), "spk-3", false},
      {std::string("mic-1"), "spk-1", true},        // a microphone's id is not an output
      {std::string("Nowhere"), "spk-1", true},
  };
  for (const auto& c : cases) {
    ql::test::LogCapture logs;
    auto endpoint = find_render_endpoint(*host, c.selection);
    ASSERT_TRUE(endpoint) << c.selection.value_or("<none>");
    EXPECT_EQ(endpoint->id, c.endpoint) << c.selection.value_or("<none>");
    EXPECT_EQ(logs.contains("was not found; falling back to the default output"), c.warns)
        << c.selection.value_or("<none>");
  }
}

TEST_F(LoopbackTest, NoDefaultOutput) {
  host->set_default_output(std::nullopt);
  // Without a default output the three queries answer differently: a fixed key, an empty value and
  // an error.
  EXPECT_EQ(default_output_endpoint_key(*host), "unknown");
  EXPECT_FALSE(default_output_mute_volume(*host).has_value());
  auto config = resolve_speaker_endpoint(*host, std::nullopt, std::nullopt);
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message.starts_with("Failed to get default render device: "));
  // The same host now answers with the new output, so the earlier failure was not remembered.
  host->set_default_output("spk-2");
  EXPECT_EQ(default_output_endpoint_key(*host), "spk-2");
  EXPECT_EQ(resolve_speaker_endpoint(*host, std::nullopt, std::nullopt)->sample_rate, 48000u);
}

}  // namespace
}  // namespace ql::audio
