// The recording-event reports: the command's checks, the sender's three
// attempts, and the muted claims.
#include "capture_coordination/recording_event_reports.hpp"

#include <gtest/gtest.h>

#include "capture_coordination/capture_identity.hpp"
#include "capture_stream_fixture.hpp"
#include "core/nlohmann.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;
using EventKind = CaptureRecordingEventKind;

// Checks recording-event reports from the command to the wire: validation and trimming first, then
// a background sender that posts, retries or mutes the claim. A report is accepted before it is
// delivered, so the tests wait for a request, a log line or a muted claim before they judge the
// outcome. A 404 or a missing sign-in mutes the claim, and later reports for it are accepted but
// dropped; a server failure is retried and leaves it unmuted. The muted list belongs to the stream
// services' state and holds at most eight claims.
CaptureRecordingEventRequest report_request(std::string claim = "claim-1") {
  return CaptureRecordingEventRequest{.claim_id = std::move(claim),
                                      .claim_token = "secret-1",
                                      .event = EventKind::Started,
                                      .client_timestamp_ms = 1'700'000'000'000};
}

TEST(RecordingEventReportTest, TheCommandsChecksComeInTheirOrder) {
  struct Case {
    const char* name;
    CaptureRecordingEventRequest request;
    std::string error;
  } cases[] = {
      {"blank claim", {.claim_id = " ", .claim_token = "t", .client_timestamp_ms = 0},
       "API error: Claim credentials are required to report a recording event."},
      {"blank token", {.claim_id = "c", .claim_token = "\n", .client_timestamp_ms = 5},
       "API error: Claim credentials are required to report a recording event."},
      {"no timestamp", {.claim_id = "c", .claim_token = "t", .client_timestamp_ms = 0},
       "API error: A recording event requires its client timestamp."},
  };
  // The first case also lacks a timestamp yet gets the credentials error, so the credentials are
  // checked before the time.
  for (const auto& c : cases) {
    auto built = build_capture_recording_event(c.request);
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().message(), c.error) << c.name;
  }
}

TEST(RecordingEventReportTest, ReasonsAreCutAndBlankOptionalsLeftOut) {
  auto request = report_request(" claim-1 ");
  request.event = EventKind::FailedToStart;
  request.window_id = "  ";
  // The reason is trimmed before it is cut to 512 characters: 300 a's and then 212 of the 300 b's.
  // Cutting first would let the two leading blanks use up room.
  request.reason = "  " + std::string(300, 'a') + std::string(300, 'b') + "  ";
  auto report = build_capture_recording_event(request);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->claim_id, "claim-1");
  EXPECT_EQ(report->window_id, std::nullopt);
  EXPECT_EQ(report->reason, std::string(300, 'a') + std::string(212, 'b'));
  // The blank window id is absent from the body, not null. The claim id is missing too, because it
  // travels in the request path.
  EXPECT_EQ(json::write(capture_recording_event_body(*report, "inst", "sess")),
            R"({"claimToken":"secret-1","installationId":"inst","appSessionId":"sess","event":"failed_to_start",)"
            R"("reason":")" + std::string(300, 'a') + std::string(212, 'b') + R"(","clientTimestampMs":1700000000000})");

  // The cut counts characters, not bytes.
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "\u00e9";
  request.reason = accented;
  report = build_capture_recording_event(request);
  ASSERT_TRUE(report);
  // Each é takes two bytes in UTF-8, so 512 characters make 1024 bytes. A cut by bytes would leave
  // 512.
  EXPECT_EQ(report->reason->size(), 512u * 2);
}

class RecordingEventSenderTest : public test::CaptureStreamTest {
 protected:
  // Counts the requests recorded so far, so a test must let the sender run before it expects a new
  // one.
  std::size_t posts(std::string claim = "claim-1") {
    return capture_requests(claim + "/recording-events").size();
  }
  // Reports `request` and lets its sender run its first attempt.
  void report(CaptureRecordingEventRequest request = report_request()) {
    ASSERT_TRUE(report_capture_recording_event(streams, request));
    pump_for(30ms);
  }
};

TEST_F(RecordingEventSenderTest, ADeliveredReportIsSentOnceWithItsBody) {
  auto request = report_request();
  request.window_id = " win-7 ";
  report(request);
  ASSERT_TRUE(wait_for_requests("claim-1/recording-events", 1));
  const auto sent = capture_requests("claim-1/recording-events").at(0);
  const auto body = nlohmann::json::parse(sent.body);
  EXPECT_EQ(body["event"], "started");
  EXPECT_EQ(body["windowId"], "win-7");
  EXPECT_FALSE(body.contains("reason"));
  EXPECT_EQ(body["appSessionId"], app_session_id());
  // 5 s goes past the last retry time of 4 s, so a needless second post would show up.
  advance(5s, 100ms);
  EXPECT_EQ(posts(), 1u);
}

TEST_F(RecordingEventSenderTest, ANotFoundMutesTheClaimAtTheFirstAttempt) {
  endpoints().set_status("recording-events", 404);
  report();
  ASSERT_TRUE(wait_for_requests("claim-1/recording-events", 1));
  // The request is recorded before its answer has been handled, so the mute needs a wait of its
  // own.
  ASSERT_TRUE(pump_until([&] { return streams.state->muted_claims.contains("claim-1"); }));
  EXPECT_TRUE(logs.contains("[CaptureCoordination] recording-event report refused; muting the claim: API error: 404"));
  EXPECT_FALSE(logs.contains("recording-event report attempt"));

  // Later reports of the claim are answered and never sent.
  report();
  advance(5s, 100ms);
  // The report after the mute adds no post, even with time for its retries.
  EXPECT_EQ(posts(), 1u);
}

TEST_F(RecordingEventSenderTest, AServerFailureIsTriedThreeTimesAtZeroOneAndFourSeconds) {
  endpoints().set_status("recording-events", 500);
  report();
  // Each attempt's warning comes right before its sender sleeps.
  auto attempt_failed = [&](std::size_t n) {
    return pump_until([&] { return logs.lines_with("recording-event report attempt").size() >= n; });
  };
  // Waiting for the warning first matters: time advanced before the sender has begun its sleep
  // would not count towards the delay.
  ASSERT_TRUE(attempt_failed(1));
  // 990 ms and then 10 ms make the first delay exactly 1 s. The next pair, 2990 and 10 ms, makes 3
  // s, which puts the third attempt at 4 s.
  advance(990ms, 10ms);
  EXPECT_EQ(posts(), 1u);
  advance(10ms);
  ASSERT_TRUE(attempt_failed(2));
  EXPECT_EQ(posts(), 2u);
  advance(2990ms, 10ms);
  EXPECT_EQ(posts(), 2u);
  advance(10ms);
  ASSERT_TRUE(attempt_failed(3));
  // Another 20 s bring no fourth attempt.
  advance(20s, 1s);
  EXPECT_EQ(posts(), 3u);
  EXPECT_EQ(logs.lines_with("recording-event report attempt").size(), 3u);
  EXPECT_TRUE(logs.contains("[CaptureCoordination] recording-event report attempt 3/3 failed: API error: 500"));
  EXPECT_FALSE(streams.state->muted_claims.contains("claim-1"));
}

TEST_F(RecordingEventSenderTest, NobodySignedInMutesTheClaim) {
  // These services have their own state, so the mute is looked up there, while posts() still
  // watches the shared fake cloud.
  ql::test::FakeCloudServices signed_out{app, fake};
  auto unsigned_streams = ::ql::test::capture_stream_services(app, *signed_out);
  ASSERT_TRUE(report_capture_recording_event(unsigned_streams, report_request()));
  ASSERT_TRUE(pump_until([&] { return unsigned_streams.state->muted_claims.contains("claim-1"); }));
  EXPECT_EQ(posts(), 0u);
}

TEST(MutedCaptureClaimsTest, AtMostEightAndTheOldestGoesFirst) {
  MutedCaptureClaims muted;
  for (int i = 1; i <= 8; ++i) muted.mute(fmt::format("c{}", i));
  muted.mute("c1");  // already listed: it does not move
  // The ninth claim pushes out c1. Had muting c1 again moved it to the end, c2 would have gone
  // instead.
  muted.mute("c9");
  EXPECT_FALSE(muted.contains("c1"));
  for (int i = 2; i <= 9; ++i) EXPECT_TRUE(muted.contains(fmt::format("c{}", i))) << i;
  muted.mute("c10");
  EXPECT_FALSE(muted.contains("c2"));
}

}  // namespace
}  // namespace ql::capture_coordination
