// The hosted recording control request and its reply.
#include "capture_coordination/hosted_recording_control.hpp"

#include <gtest/gtest.h>

#include "capture_stream_fixture.hpp"
#include "core/nlohmann.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;
using Desired = HostedRecordingDesiredState;

// Sends hosted recording control requests to the fake cloud and checks the PATCH that goes out,
// the reply that is built and the error texts. control() runs a request to its end, and answer()
// must script the reply before it; the timeout test spawns the request instead, because it has to
// move the clock while the call is pending. The reply mixes two sources: the desired state comes
// from the request, the current state from the server.
class HostedRecordingControlTest : public test::CaptureStreamTest {
 protected:
  // The default request id has blanks around it on purpose: they must reach the server unchanged,
  // while the recording id is trimmed.
  cloud::CloudResult<HostedRecordingControlResponse> control(std::string id, std::string request_id = " req-1 ",
                                                             Desired state = Desired::Paused) {
    return run(control_hosted_recording(*cloud, HostedRecordingControlRequest{.recording_public_id = std::move(id),
                                                                              .request_id = std::move(request_id),
                                                                              .state = state}));
  }
  void answer(std::uint16_t status, std::string body) {
    fake.on_rest("PATCH", "recorder/captures/*", ::ql::test::FakeReply::json(status, std::move(body)), false);
  }
};

TEST_F(HostedRecordingControlTest, BlankIdsAreRefusedBeforeAnyRequest) {
  // Both ids are blank here, so the text shows that the recording id is checked first.
  EXPECT_EQ(control("  ", "  ").error().message(), "API error: Canonical recording ID is required.");
  EXPECT_EQ(control("rec-1", " \t").error().message(), "API error: Recording control request ID is required.");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(HostedRecordingControlTest, ThePatchCarriesTheRequestAndTheReplyTheRequestsState) {
  // The server's desiredState contradicts the request for a pause, and "extra" is an unknown
  // field; neither may affect the reply.
  answer(200, R"({"state":"pausing","desiredState":"recording","extra":1})");
  auto reply = control(" rec/1 ");
  ASSERT_TRUE(reply) << reply.error().message();
  const auto sent = fake.requests().at(0);
  EXPECT_EQ(sent.method, "PATCH");
  // " rec/1 " is trimmed, then its slash is escaped as %2F so that it stays one path segment.
  EXPECT_EQ(sent.target, "/v3/rest/recorder/captures/rec%2F1/recording-control");
  EXPECT_EQ(sent.body, R"({"requestId":" req-1 ","state":"paused"})");
  EXPECT_FALSE(sent.headers.contains("x-hasura-role"));
  EXPECT_EQ(reply->desired_state, Desired::Paused);
  EXPECT_EQ(reply->state, RecordingControlState::Pausing);
  EXPECT_EQ(reply->bot_status, std::nullopt);
  EXPECT_EQ(reply->paused_at, std::nullopt);
  // The time of the answer, with a numeric zero offset.
  EXPECT_TRUE(reply->updated_at.ends_with("+00:00")) << reply->updated_at;
  // Comparing a prefix pins the field order and shows that a missing botStatus is written as null,
  // without depending on the time of the answer.
  EXPECT_EQ(json::write(*reply).substr(0, 64), R"({"desiredState":"paused","state":"pausing","botStatus":null,"pau)");
}

TEST_F(HostedRecordingControlTest, AnUpdatedAtThatIsNotBlankIsPassedOn) {
  answer(200, R"({"state":"paused","updatedAt":"yesterday","pausedAt":"p","botStatus":"in_call"})");
  auto reply = control("rec-1");
  ASSERT_TRUE(reply);
  // The text is passed on as it is and need not be a time; the current time is filled in when the
  // server sends none.
  EXPECT_EQ(reply->updated_at, "yesterday");
  EXPECT_EQ(reply->bot_status, "in_call");
}

TEST_F(HostedRecordingControlTest, FailuresAndTheirTexts) {
  struct Case {
    std::uint16_t status;
    std::string body;
    // Empty means a parse error, of which just the prefix is compared because the rest depends on
    // the JSON reader.
    std::string error;
  } cases[] = {
      {404, R"({"message":"anything"})",
       "API error: hosted_recording_control_unsupported: this workspace's server does not support bot recording "
       "control yet"},
      {500, "boom", "API error: 500 Internal Server Error: boom"},
      {401, "", "Not authenticated with Quillory"},
      {200, R"({"state":"stopped"})", ""},
      {200, "not json", ""},
  };
  // The 404 text replaces whatever the server said, while the 500 text quotes the body. A 200
  // still fails when its state is unknown, as "stopped" is.
  for (const auto& c : cases) {
    answer(c.status, c.body);
    auto reply = control("rec-1");
    ASSERT_FALSE(reply) << c.status << " " << c.body;
    if (c.error.empty())
      EXPECT_TRUE(reply.error().message().starts_with("Parse error: Invalid hosted recording control response: "))
          << reply.error().message();
    else
      EXPECT_EQ(reply.error().message(), c.error);
  }
}

TEST_F(HostedRecordingControlTest, ACloudSilentForFifteenSecondsIsANetworkError) {
  // Silent before the reply's head, and after it with the body still owed.
  for (auto fault : {::ql::test::FakeFault::hang(), ::ql::test::FakeFault::hang_after_head()}) {
    fake.fault("PATCH", ::ql::test::FakeCaptureStreams::path("*"), fault);
    // The second round starts with the first round's request already recorded, so arrival is
    // judged by growth, not by a fixed count.
    const auto before = fake.requests().size();
    auto reply = spawn(runtime->executor(),
                       control_hosted_recording(*cloud, HostedRecordingControlRequest{.recording_public_id = "rec-1",
                                                                                      .request_id = "req-1",
                                                                                      .state = Desired::Paused}));
    // The request must be under way before the clock moves, or the 15 seconds would not be
    // measured from its start.
    ASSERT_TRUE(pump_until([&] { return fake.requests().size() > before; }));
    // 14.9 s leaves the call pending and the next 0.1 s reaches the limit, so a shorter timeout
    // fails the test as well as a longer one.
    advance(14900ms, 100ms);
    EXPECT_FALSE(reply.is_finished());
    advance(100ms);
    ASSERT_TRUE(pump_until([&] { return reply.is_finished(); }));
    auto outcome = run(reply.join());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "Network error: hosted recording control: no answer within 15 s");
  }
}

TEST_F(HostedRecordingControlTest, TheFakeCloudsDefaultAnswerIsATransition) {
  auto reply = control("rec-1", "req-2", Desired::Recording);
  ASSERT_TRUE(reply) << reply.error().message();
  // Asking for Recording yields Resuming, an intermediate state, since the bot has yet to follow.
  EXPECT_EQ(reply->state, RecordingControlState::Resuming);
  EXPECT_EQ(reply->bot_status, "in_call");
}

}  // namespace
}  // namespace ql::capture_coordination
