// The live-transcript viewer registry on the manual clock: leases, the
// demand flag a live transcription subscribes to, and the identity checks.

#include "transcription/live_viewer_registry.hpp"

#include <gtest/gtest.h>

#include "support/real_app.hpp"

namespace ql::transcription {
namespace {

using namespace std::chrono_literals;

// The registry borrows its clock and executor from real.runtime, so real has to stay declared
// first: members are built in order and destroyed in reverse.
class ViewerRegistryTest : public ::testing::Test {
 protected:
  ql::test::RealApp real;
  std::shared_ptr<LiveTranscriptViewerRegistry> registry =
      std::make_shared<LiveTranscriptViewerRegistry>(real.runtime->clock(), real.runtime->executor());

  // Moving the clock and then draining the executor lets work that came due finish before the next
  // expectation reads the flag.
  void advance(Duration d) {
    real.runtime->advance(d);
    real.runtime->run_until_idle();
  }
};

TEST_F(ViewerRegistryTest, DemandFollowsTheLeasesOfActiveAndInactiveViewers) {
  auto demand = registry->demand("recording_1");
  EXPECT_FALSE(demand.get());
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  EXPECT_TRUE(demand.get());
  // An active viewer's lease lasts 45 s: demand still holds at 44,999 ms and drops at exactly
  // 45,000 ms.
  advance(44'999ms);
  EXPECT_TRUE(demand.get());
  advance(1ms);
  EXPECT_FALSE(demand.get());

  // An inactive announcement still counts until its short lease ends.
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", false));
  EXPECT_TRUE(demand.get());
  // The inactive lease is 5 s, with the same exact edge at 5,000 ms.
  advance(4'999ms);
  EXPECT_TRUE(demand.get());
  advance(1ms);
  EXPECT_FALSE(demand.get());
}

TEST_F(ViewerRegistryTest, AViewerRenewingEveryFifteenSecondsKeepsItsLease) {
  auto demand = registry->demand("recording_1");
  // Eight rounds of 15 s cover 120 s, well past one 45 s lease, so demand holds only because each
  // call starts the lease anew.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
    advance(15s);
    EXPECT_TRUE(demand.get()) << i;
  }
  // The other recording's demand is its own.
  EXPECT_FALSE(registry->demand("recording_2").get());
  // The last renewal came 15 s before the loop ended, so another 30 s completes its 45 s.
  advance(30s);
  EXPECT_FALSE(demand.get());
}

TEST_F(ViewerRegistryTest, ASubscriberArrivingDuringALeaseReadsTrueAndWakesOnItsEnd) {
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  auto demand = registry->demand("recording_1");
  EXPECT_TRUE(demand.get());
  // Taken before the clock moves: a larger first value afterwards shows that the lease's end was
  // published to receivers, not merely worked out when get() is called.
  const auto seen = demand.snapshot().first;
  advance(45s);
  EXPECT_GT(demand.snapshot().first, seen);
  EXPECT_FALSE(demand.get());
}

TEST_F(ViewerRegistryTest, ALaterSubscriberSeesAnnouncementsMadeWhileNobodyListened) {
  { auto first = registry->demand("recording_1"); }  // reads false, then goes
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  EXPECT_TRUE(registry->demand("recording_1").get());
}

TEST_F(ViewerRegistryTest, AnEntryNobodyViewsOrListensToIsForgotten) {
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", false));
  EXPECT_TRUE(registry->has_entry("recording_1"));
  advance(5s);
  EXPECT_FALSE(registry->has_entry("recording_1"));
  {
    // The receiver must stay in scope up to the has_entry check, since it alone holds the entry
    // once the 5 s lease is over.
    auto listening = registry->demand("recording_2");
    ASSERT_TRUE(registry->set_viewer("recording_2", "view-a", false));
    advance(5s);
    EXPECT_TRUE(registry->has_entry("recording_2"));  // a receiver is alive
  }
}

TEST_F(ViewerRegistryTest, BadIdentitiesAreRefusedAndChangeNothing) {
  struct Case {
    std::string recording;
    std::string viewer;
    bool accepted;
  };
  // Recording ids may have up to 256 characters and viewer ids up to 200; blank ones are refused.
  // Refused rows use recordings that no accepted row uses, or the has_entry check below would find
  // an entry left by another row.
  const Case cases[] = {
      {std::string(256, 'r'), "v", true},
      {std::string(257, 'r'), "v", false},
      {"   ", "v", false},
      {"", "v", false},
      {"recording_1", std::string(200, 'v'), true},
      {"recording_2", std::string(201, 'v'), false},
      {"recording_3", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recording.size());
    SCOPED_TRACE(c.viewer.size());
    auto result = registry->set_viewer(c.recording, c.viewer, true);
    EXPECT_EQ(result.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(result.error().message, kInvalidViewerIdentity);
      EXPECT_FALSE(registry->has_entry(c.recording));
    }
  }
}

}  // namespace
}  // namespace ql::transcription
