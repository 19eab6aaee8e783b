// The relay's slot, the muted claims and the subscription registry used
// from many threads at once, as the front end's inline commands and the
// push loops on the runtime's workers use them, on the real clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture_coordination/canonical_follower.hpp"
#include "capture_coordination/capture_stream_state.hpp"
#include "capture_coordination/transcript_relay.hpp"
#include "core/nlohmann.hpp"
#include "platform/app_settings.hpp"
#include "support/capture_stream_services.hpp"
#include "support/cloud_services.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;

class CaptureStreamsStress : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CaptureStreamsStress() : RealApp(RuntimeOptions{.workers = 2}) {
    auto settings = platform::open_app_settings_file(app, "settings.json");
    // Fatal Google Test assertions return from the enclosing function and cannot be used in a
    // constructor, so a failed open is thrown instead.
    if (!settings) throw std::runtime_error(settings.error().message);
    (*settings)->set("selected_workspace", "ws-1");
  }
  ::ql::test::FakeCloud fake;
  ::ql::test::FakeCloudServices cloud{app, fake, "token-1"};
  // Built from app and cloud, so it must stay declared after cloud: members are initialized in
  // order of declaration.
  CaptureStreamServices streams = ::ql::test::capture_stream_services(app, *cloud);
};

TEST_F(CaptureStreamsStress, PushesAndTakesFromManyThreadsKeepOneSessionAndBoundedBatches) {
  constexpr int kPushers = 4;
  constexpr int kPushes = 150;
  std::atomic<int> refused{0};
  std::atomic<bool> pushing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPushers; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPushes; ++i) {
        // i / 50 runs through 0, 1 and 2, so thread 0 pushes to claim-0, claim-1 and claim-0 again
        // while thread 1 does the opposite. Pushes for two claims thus compete for the one slot
        // during the whole run.
        PushCaptureTranscriptRequest request{
            .claim_id = fmt::format("claim-{}", (t + i / 50) % 2),
            .claim_token = "secret",
            .events = {{.utterance_key = fmt::format("u{}-{}", t, i % 300),
                        .revision = static_cast<std::uint64_t>(i),
                        .text = "line",
                        .is_final = i % 3 == 0}}};
        if (!relay_capture_transcript(streams, std::move(request))) ++refused;
      }
    });
  // A plain integer is enough: the taking thread alone writes it, and it is read after that thread
  // has been joined.
  std::size_t taken_lines = 0;
  threads.emplace_back([&] {
    while (pushing.load()) {
      // Taking races with the push loops, so a line may leave through here or through a request to
      // the cloud.
      if (auto taken = take_capture_transcript_relay(streams.state->relay)) taken_lines += taken->events.size();
      std::this_thread::sleep_for(2ms);
    }
  });
  // Joins the pushers only. The taker is the last element and ends when pushing turns false, so
  // joining it here would block forever.
  for (int t = 0; t < kPushers; ++t) threads[t].join();
  // One more cycle for the loops still running, then the relay is taken.
  std::this_thread::sleep_for(900ms);
  pushing = false;
  threads.back().join();
  (void)take_capture_transcript_relay(streams.state->relay);

  EXPECT_EQ(refused.load(), 0);
  {
    // Push loops may still be running on the workers, so the slot is read under its mutex even
    // though the test's own threads have ended.
    std::lock_guard lock(streams.state->relay.slot_mutex);
    EXPECT_FALSE(streams.state->relay.slot.has_value());
  }
  // Looks at one of the two claims; each request for it must respect the queue limit and carry the
  // token it was pushed with.
  for (const auto& request : fake.requests_to("/v3/rest/recorder/captures/claim-0/live-transcript")) {
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_LE(body["events"].size(), kRelayQueueLimit);
    EXPECT_EQ(body["claimToken"], "secret");
  }
  // How the lines divide between taker and cloud depends on timing, so just their sum is checked.
  EXPECT_GT(taken_lines + fake.requests().size(), 0u);
}

TEST_F(CaptureStreamsStress, MutesAndSubscriptionsFromManyThreadsKeepTheirLimits) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  std::atomic<int> inserted{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Six threads with 200 names each give 1200 different claims, and no name is muted twice.
        streams.state->muted_claims.mute(fmt::format("c{}-{}", t, i));
        (void)streams.state->muted_claims.contains("c0-0");
        // The threads draw from the same 24 ids. Thread 1 at i = 0 and thread 0 at i = 7 both use
        // s7, so inserts of one id can collide.
        const auto id = fmt::format("s{}", (t * 7 + i) % 24);
        // Only the thread whose insert succeeded stops and removes the id; the others leave it
        // alone. This pairing is why the registry must be empty at the end.
        if (streams.state->subscriptions.insert(id)) {
          ++inserted;
          EXPECT_LE(streams.state->subscriptions.size(), TranscriptSubscriptionRegistry::kLimit);
          streams.state->subscriptions.stop(id);
          streams.state->subscriptions.remove(id);
        }
      }
    });
  for (auto& t : threads) t.join();
  int muted = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < 200; ++i) muted += streams.state->muted_claims.contains(fmt::format("c{}-{}", t, i));
  // Which claims survive depends on the interleaving, but their number must be exactly the limit.
  EXPECT_EQ(muted, static_cast<int>(MutedCaptureClaims::kLimit));
  EXPECT_EQ(streams.state->subscriptions.size(), 0u);
  EXPECT_GT(inserted.load(), 0);
}

// As many live transcripts as the registry takes, each on a connection of
// its own, held open at once and then stopped together.
TEST_F(CaptureStreamsStress, SixteenLiveTranscriptsAreEachServedAtOnceAndStopTogether) {
  const auto limit = TranscriptSubscriptionRegistry::kLimit;
  // Counts stream requests received so far, including any reconnects, which is what makes the last
  // check of the test meaningful.
  const auto gets = [&] {
    std::size_t n = 0;
    for (const auto& request : fake.requests())
      if (request.method == "GET" && request.path.ends_with("/live-transcript")) ++n;
    return n;
  };
  const auto wait_for = [](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Asks once more after the deadline, so a condition met during the last sleep still counts.
    return done();
  };
  // Every stream answers its head and then stays quiet, as a live one
  // does between lines.
  fake.fault("GET", ::ql::test::FakeCaptureStreams::path("*"), ::ql::test::FakeFault::hang_after_head(), std::nullopt);
  std::vector<std::thread> subscribers;
  std::atomic<int> refused{0};
  for (std::size_t i = 0; i < limit; ++i)
    subscribers.emplace_back([&, i] {
      // The view ids are all different, while i % 3 spreads the views over three recordings.
      // Several views may therefore follow one recording, and each takes a place of its own.
      if (!subscribe_cloud_transcript(streams, fmt::format("rec-{}", i % 3), fmt::format("view-{}", i))) ++refused;
    });
  for (auto& t : subscribers) t.join();
  EXPECT_EQ(refused.load(), 0);
  // Must come after the joins, when every place is taken. The hanging streams keep the followers
  // from ending and freeing one.
  EXPECT_FALSE(subscribe_cloud_transcript(streams, "rec-0", "one-too-many"));
  EXPECT_TRUE(wait_for([&] { return gets() == limit; })) << gets() << " of " << limit << " streams reached the cloud";

  for (std::size_t i = 0; i < limit; ++i) streams.state->subscriptions.stop(fmt::format("view-{}", i));
  // Stopping does not empty the registry at once: the followers finish on the workers, so the size
  // is polled until it reaches zero.
  EXPECT_TRUE(wait_for([&] { return streams.state->subscriptions.size() == 0; }))
      << streams.state->subscriptions.size() << " followers still running";
  EXPECT_EQ(gets(), limit) << "a stopped follower does not reconnect";
}

}  // namespace
}  // namespace ql::capture_coordination
