// What the detection loop learns of the outside SDK and the hosted capture:
// the SDK's window history and its reason texts, the capture-completion
// mark (through its command), the distinct-meeting latch and the SDK's
// detection record.

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "dazize_desktop/sdk_presence.hpp"
#include "meeting/sdk_observations.hpp"
#include "support/real_app.hpp"

namespace ql::meeting::test {
namespace {

using namespace std::chrono_literals;
using namespace dazize_desktop;

std::string reason(const SdkPresence& p, std::string_view identity) {
  return sdk_meeting_observation_reason(p, identity);
}

TEST(SdkPresence, ReasonsForAMeetingFollowItsWindows) {
  SdkPresence p;
  EXPECT_EQ(reason(p, "zoom:123456"), "no-sdk-meeting-observed");

  record_sdk_window_history(p, "w1", "zoom:123456");
  record_sdk_window_history(p, "w2", "zoom:123456");
  close_sdk_window(p, "w1");
  EXPECT_EQ(reason(p, "zoom:123456"), "sdk-meeting-observed") << "one window still observed";
  close_sdk_window(p, "w2");
  EXPECT_EQ(reason(p, "zoom:123456"), "sdk-meeting-closed");
  EXPECT_EQ(reason(p, "meet.google.com/abc"), "no-matching-sdk-meeting");
  EXPECT_EQ(reason(p, "ZOOM:123456"), "no-matching-sdk-meeting") << "identities compare exactly";

  // Ignored: empty ids and identities, closing or forgetting an unknown window.
  record_sdk_window_history(p, "", "zoom:1");
  record_sdk_window_history(p, "w3", "");
  close_sdk_window(p, "w9");
  forget_sdk_window(p, "w9");
  EXPECT_EQ(p.window_history.size(), 2u);
  EXPECT_EQ(p.stopped_capture_identity, std::nullopt);
}

TEST(SdkPresence, AStoppedLocalCaptureIsNamedUntilTheHistoryIsEmptied) {
  SdkPresence p;
  record_sdk_window_history(p, "w1", "teams/meet/1");
  record_sdk_window_history(p, "w2", "zoom:987654");
  forget_sdk_window(p, "w1");
  EXPECT_EQ(reason(p, "teams/meet/1"), "local-sdk-capture-stopped");
  EXPECT_EQ(reason(p, "other"), "no-matching-sdk-meeting");
  forget_sdk_window(p, "w2");
  EXPECT_EQ(reason(p, "zoom:987654"), "local-sdk-capture-stopped") << "the later stop replaces the earlier";
  EXPECT_EQ(reason(p, "teams/meet/1"), "no-sdk-meeting-observed");

  reset_sdk_presence(p);
  EXPECT_EQ(reason(p, "zoom:987654"), "sdk-bridge-reset");
  record_sdk_window_history(p, "w3", "zoom:1");
  EXPECT_EQ(reason(p, "zoom:2"), "sdk-bridge-reset") << "the reason stays once set";
}

TEST(SdkPresence, ASixtyFifthWindowEmptiesTheHistory) {
  SdkPresence p;
  for (int i = 0; i < 64; ++i) record_sdk_window_history(p, "w" + std::to_string(i), "m" + std::to_string(i));
  forget_sdk_window(p, "w0");
  record_sdk_window_history(p, "w0", "m0");  // back to 64
  ASSERT_EQ(p.window_history.size(), 64u);

  // A known window at a full history only updates.
  record_sdk_window_history(p, "w5", "m5-renamed");
  EXPECT_EQ(p.window_history.size(), 64u);
  EXPECT_EQ(p.window_history.at("w5").meeting_identity, "m5-renamed");
  EXPECT_EQ(p.stopped_capture_identity, "m0");

  record_sdk_window_history(p, "w64", "m64");
  EXPECT_EQ(p.window_history.size(), 1u);
  EXPECT_EQ(p.window_history.at("w64"), (SdkWindowRecord{"m64", std::nullopt}));
  EXPECT_EQ(p.stopped_capture_identity, std::nullopt);
  EXPECT_EQ(reason(p, "m64"), "sdk-meeting-observed");
  EXPECT_EQ(reason(p, "m3"), "sdk-window-history-reset");
  EXPECT_EQ(reason(p, "m0"), "sdk-window-history-reset") << "even the meeting whose capture was stopped";
}

class CaptureCompletionTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  CaptureCompletionTest() {
    meeting_capture_completion_mark().clear();
    commands::install_command_surface(app);
  }
  ~CaptureCompletionTest() override { meeting_capture_completion_mark().clear(); }

  platform::Reply set(const std::string& id, bool completed) {
    auto rx = shell.invoke("set_meeting_capture_completion",
                           nlohmann::json{{"localRecordingId", id}, {"completed", completed}});
    runtime->run_until_idle();
    auto reply = rx.try_recv();
    return reply ? *reply : platform::Reply{false, "no reply"};
  }
  bool recent(std::string_view id) { return meeting_capture_recently_completed(id, runtime->clock()); }
};

TEST_F(CaptureCompletionTest, ABlankPaddedMarkCountsForFortyFourSeconds) {
  EXPECT_EQ(set(" \t rec-1\u3000 ", true), (platform::Reply{true, "null"}));
  EXPECT_TRUE(recent("rec-1"));
  EXPECT_FALSE(recent(" \t rec-1\u3000 ")) << "the query does not trim";
  runtime->advance(44s);
  EXPECT_TRUE(recent("rec-1"));
  runtime->advance(999ms);
  EXPECT_TRUE(recent("rec-1")) << "44 whole seconds";
  runtime->advance(1ms);
  EXPECT_FALSE(recent("rec-1"));
}

TEST_F(CaptureCompletionTest, AFalseReportClearsOnlyItsOwnRecording) {
  set("rec-1", true);
  set("rec-2", false);
  EXPECT_TRUE(recent("rec-1"));
  set("   ", true);
  EXPECT_TRUE(recent("rec-1")) << "an empty id changes nothing";
  set("rec-1", false);
  EXPECT_FALSE(recent("rec-1"));
  set("rec-1", true);
  set("rec-2", true);
  EXPECT_FALSE(recent("rec-1")) << "one mark at a time";
  EXPECT_TRUE(recent("rec-2"));
}

TEST(DistinctMeetingLatch, AnnouncesAChangeOnceAtOnceOrWhenNoLongerHeld) {
  struct Step {
    std::optional<std::string> identity;
    bool hold;
    bool announce;
  };
  const std::vector<Step> steps = {
      {"A", false, false}, {"A", false, false}, {"B", true, false}, {"B", false, true}, {"B", false, false},
      {std::nullopt, false, false}, {"C", false, true}, {"D", true, false}, {std::nullopt, true, false},
      {std::nullopt, false, true},
  };
  DistinctMeetingLatch latch;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(latch.observe(steps[i].identity, steps[i].hold), steps[i].announce) << "step " << i;
  EXPECT_EQ(latch.last_identity(), "D");

  DistinctMeetingLatch tracker;
  EXPECT_FALSE(tracker.update_sdk_meeting_tracker("A", false));
  EXPECT_TRUE(tracker.update_sdk_meeting_tracker("B", false));
}

TEST(SdkDetectionInfo, IsAnActiveZoomMeetingAtFullConfidence) {
  const MeetingInfo info = sdk_meeting_detection_info("zoom:123456789", 4242);
  EXPECT_EQ(info, (MeetingInfo{true, "Zoom", 1.0f, "zoom:123456789", "dazize_sdk", 4242u}));
  EXPECT_EQ(meeting_detection_info_to_json(info).value(),
            R"({"is_active":true,"app_name":"Zoom","confidence":1.0,"meeting_url":"zoom:123456789","detection_method":"dazize_sdk"})");
  EXPECT_EQ(sdk_detection_info("x", std::nullopt), sdk_meeting_detection_info("x", std::nullopt));
}

}  // namespace
}  // namespace ql::meeting::test
