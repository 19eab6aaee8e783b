// The capture commands through the command surface, over the program's
// capture state: the bot-sent mailbox, the forced-local answer, and the
// checked argument records of the capture commands.

#include <gtest/gtest.h>

#include "capture_coordination/capture_services.hpp"
#include "commands/neighbour_services.hpp"
#include "surface_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

class CaptureCommandsTest : public SurfaceTest {
 protected:
  capture_coordination::CaptureState& capture_state() { return *program_services.capture->state; }
};

TEST_F(CaptureCommandsTest, ABotSentNoticeIsTakenOnceAndKeepsItsUrlRules) {
  EventRecorder recorded(events);
  const json notice{{"joinUrl", " https://meet.google.com/abc-defg-hij "}, {"localRecordingId", "rec-1"}};
  EXPECT_EQ(call("notify_quillory_bot_sent", json{{"request", notice}}), ok("null"));
  EXPECT_EQ(recorded.count("quillory-bot-sent"), 1u);
  EXPECT_EQ(call("take_pending_quillory_bot_sent"),
            ok(R"({"joinUrl":"https://meet.google.com/abc-defg-hij","localRecordingId":"rec-1"})"));
  EXPECT_EQ(call("take_pending_quillory_bot_sent"), ok("null"));

  struct Case {
    std::string url;
    const char* error;
  };
  const Case refused[] = {
      {"http://meet.google.com/abc", "Meeting URL must use HTTPS"},
      {"https://x.meet.google.com/abc", "Meeting provider is not supported"},
      {"https://zoom.us/j/" + std::string(2049 - 18, '9'), "Meeting URL is invalid"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(call("notify_quillory_bot_sent",
                   json{{"request", {{"joinUrl", c.url}, {"localRecordingId", "rec-1"}}}}),
              failure(c.error))
        << c.url;
  EXPECT_EQ(call("take_pending_quillory_bot_sent"), ok("null"));
}

TEST_F(CaptureCommandsTest, LocalCaptureAndSuppressionAnswerFromTheProcessState) {
  capture_state().mark_local_capture_forced("rec-1");
  ASSERT_TRUE(capture_state().add_desktop_capture_request("rec-2"));
  EXPECT_EQ(call("is_quillory_local_capture_forced", json{{"localRecordingId", " rec-1 "}}),
            ok(R"({"forced":true,"uploadReleased":false,"desktop":false})"));
  EXPECT_EQ(call("is_quillory_local_capture_forced", json{{"localRecordingId", "rec-2"}}),
            ok(R"({"forced":false,"uploadReleased":false,"desktop":true})"));
  EXPECT_EQ(call("clear_quillory_desktop_capture_request", json{{"localRecordingId", "rec-2"}}), ok("null"));
  EXPECT_FALSE(capture_state().has_desktop_capture_request("rec-2"));

  // The upload asks the same state through the inline commands' interface.
  auto capture = state.try_get<CaptureCoordination>();
  ASSERT_TRUE(capture);
  capture_state().suppress_capture_upload("rec-3");
  EXPECT_TRUE(capture->is_capture_suppressed("rec-3"));
  EXPECT_EQ(call("clear_quillory_capture_suppression", json{{"localRecordingId", "rec-3"}}), ok("null"));
  EXPECT_FALSE(capture->is_capture_suppressed("rec-3"));
  capture->force_local_capture_for("rec-4");
  EXPECT_EQ(call("is_quillory_local_capture_forced", json{{"localRecordingId", "rec-4"}}),
            ok(R"({"forced":true,"uploadReleased":true,"desktop":false})"));

  EXPECT_EQ(call("set_meeting_capture_coverage", json{{"localRecordingId", "rec-5"}, {"covered", true}}), ok("null"));
  EXPECT_EQ(capture_state().hosted_bot_coverage()->local_recording_id, "rec-5");
}

TEST_F(CaptureCommandsTest, CaptureCommandsRefuseArgumentsTheirRecordsDoNotRead) {
  struct Case {
    const char* command;
    json request;
    const char* reason;
  };
  const Case cases[] = {
      {"resolve_quillory_capture", {{"requestId", "r"}, {"capture_mode", "video"}}, "missing field `captureMode`"},
      {"heartbeat_quillory_capture", {{"claimId", "c"}}, "missing field `claimToken`"},
      {"release_quillory_capture", json::array({"c", "t"}),
       "invalid length 2, expected struct CaptureReleaseRequest with 4 elements"},
      {"control_quillory_hosted_recording", {{"recordingPublicId", "p"}, {"requestId", "r"}, {"state", "stopped"}},
       "unknown variant `stopped`, expected `recording` or `paused`"},
      {"set_hosted_live_transcript_active", {{"recordingId", "r"}, {"live", 1}, {"source", "quillory_bot"}},
       "invalid type: integer `1`, expected a boolean"},
      {"stream_quillory_bot_transcript", json::object(), "missing field `localRecordingId`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, json{{"request", c.request}}),
              failure(fmt::format("invalid args `request` for command `{}`: {}", c.command, c.reason)))
        << c.command;
}

}  // namespace
}  // namespace ql::commands::test
