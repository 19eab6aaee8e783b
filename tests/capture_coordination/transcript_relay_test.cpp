// The transcript relay: its queue's merge rules, its 800 ms push loop
// against the fake cloud, refusals, retries, and the relay stop's final
// flush.
#include "capture_coordination/transcript_relay.hpp"

#include <gtest/gtest.h>

#include "capture_coordination/capture_identity.hpp"
#include "capture_stream_fixture.hpp"
#include "core/nlohmann.hpp"

namespace ql::capture_coordination {
namespace {

using namespace std::chrono_literals;
using Event = CaptureTranscriptPushEvent;

Event line(std::string key, std::optional<std::uint64_t> revision, std::string text, bool is_final) {
  return Event{.utterance_key = std::move(key), .revision = revision, .text = std::move(text), .is_final = is_final};
}

std::vector<std::string> texts(const std::vector<Event>& queue) {
  std::vector<std::string> out;
  for (const auto& e : queue) out.push_back(e.text);
  return out;
}

TEST(TranscriptRelayQueueTest, ARevisionOfAQueuedUtteranceIsMergedInPlace) {
  struct Case {
    const char* name;
    Event first, second;
    std::string kept;
  } cases[] = {
      {"lower revision dropped", line("u", 3, "three", false), line("u", 2, "two", false), "three"},
      {"final not replaced by interim", line("u", 3, "final", true), line("u", 4, "interim", false), "final"},
      {"interim replaced by final", line("u", 3, "interim", false), line("u", 3, "final", true), "final"},
      {"equal revision replaces", line("u", 3, "a", false), line("u", 3, "b", false), "b"},
      {"revision rule before final rule", line("u", 5, "five", false), line("u", 2, "two", true), "five"},
      {"no revision replaces", line("u", std::nullopt, "a", false), line("u", 1, "b", false), "b"},
  };
  for (const auto& c : cases) {
    std::vector<Event> queue;
    queue_transcript_event(queue, line("before", 1, "before", false));
    queue_transcript_event(queue, c.first);
    queue_transcript_event(queue, line("after", 1, "after", false));
    queue_transcript_event(queue, c.second);
    EXPECT_EQ(texts(queue), (std::vector<std::string>{"before", c.kept, "after"})) << c.name;
  }
}

TEST(TranscriptRelayQueueTest, BlankKeysOrTextsAreDropped) {
  std::vector<Event> queue;
  queue_transcript_event(queue, line(" ", 1, "text", true));
  queue_transcript_event(queue, line("k", 1, " \t", true));
  EXPECT_TRUE(queue.empty());
}

TEST(TranscriptRelayQueueTest, PastTwoHundredFiftySixTheOldestInterimLineGoesThenTheOldestLine) {
  std::vector<Event> queue;
  queue_transcript_event(queue, line("final-0", 1, "final-0", true));
  for (int i = 1; i < 256; ++i) queue_transcript_event(queue, line(fmt::format("k{}", i), 1, fmt::format("k{}", i), false));
  ASSERT_EQ(queue.size(), 256u);
  queue_transcript_event(queue, line("k256", 1, "k256", false));
  ASSERT_EQ(queue.size(), 256u);
  EXPECT_EQ(queue[0].text, "final-0");  // the oldest interim line, k1, went
  EXPECT_EQ(queue[1].text, "k2");
  EXPECT_EQ(queue.back().text, "k256");

  std::vector<Event> finals;
  for (int i = 0; i < 257; ++i) queue_transcript_event(finals, line(fmt::format("f{}", i), 1, fmt::format("f{}", i), true));
  ASSERT_EQ(finals.size(), 256u);
  EXPECT_EQ(finals.front().text, "f1");
}

TEST(TranscriptRelayQueueTest, AFailedBatchPutsBackItsFinalLinesAheadUnlessPushedAgain) {
  std::vector<Event> queue{line("b", 2, "b newer", false), line("c", 1, "c", true)};
  requeue_capture_transcript_batch(queue, {line("a", 1, "a", true), line("x", 1, "x interim", false),
                                           line("b", 1, "b old", true), line("d", 1, "d", true)});
  EXPECT_EQ(texts(queue), (std::vector<std::string>{"a", "d", "b newer", "c"}));
}

class TranscriptRelayTest : public test::CaptureStreamTest {
 protected:
  cloud::CloudResult<void> push(std::string claim, std::vector<Event> events, std::string token = "secret-1") {
    return relay_capture_transcript(
        streams, PushCaptureTranscriptRequest{.claim_id = std::move(claim), .claim_token = std::move(token),
                                              .events = std::move(events)});
  }
  std::vector<nlohmann::json> bodies(std::string_view tail) {
    std::vector<nlohmann::json> out;
    for (const auto& r : capture_requests(tail)) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
  std::size_t posts() { return capture_requests("claim-1/live-transcript").size(); }
  TranscriptRelayState& relay() { return streams.state->relay; }
};

TEST_F(TranscriptRelayTest, ClaimCredentialsAreRequired) {
  EXPECT_EQ(push(" ", {line("u", 1, "hi", true)}).error().message(),
            "API error: Claim credentials are required to relay transcript events.");
  EXPECT_EQ(push("claim-1", {line("u", 1, "hi", true)}, "\t").error().message(),
            "API error: Claim credentials are required to relay transcript events.");
  EXPECT_FALSE(relay().slot.has_value());
}

TEST_F(TranscriptRelayTest, OnePostPerCycleCarriesTheWholeQueue) {
  ASSERT_TRUE(push(" claim-1 ", {line("u1", 1, "one", false)}));
  ASSERT_TRUE(push("claim-1", {line("u1", 2, "one more", true), line("u2", 1, "two", false)}, " secret-2 "));
  advance(790ms);
  EXPECT_EQ(posts(), 0u) << "nothing goes before the first 800 ms";
  advance(10ms);
  ASSERT_TRUE(wait_for_requests("claim-1/live-transcript", 1));
  pump_for(100ms);
  EXPECT_EQ(posts(), 1u);

  const auto body = bodies("claim-1/live-transcript").at(0);
  EXPECT_EQ(body["claimToken"], "secret-2");
  EXPECT_FALSE(body["installationId"].get<std::string>().empty());
  EXPECT_EQ(body["appSessionId"], app_session_id());
  EXPECT_EQ(body.dump(),
            nlohmann::json::parse(fmt::format(
                R"({{"claimToken":"secret-2","installationId":{},"appSessionId":{},"events":[)"
                R"({{"utteranceKey":"u1","revision":2,"text":"one more","isFinal":true}},)"
                R"({{"utteranceKey":"u2","revision":1,"text":"two","isFinal":false}}]}})",
                body["installationId"].dump(), body["appSessionId"].dump()))
                .dump());
  const auto request = capture_requests("claim-1/live-transcript").at(0);
  EXPECT_EQ(request.headers.get("Authorization"), "Bearer token-1");
  EXPECT_EQ(request.headers.get("x-quillory-organization-key"), "ws-1");

  // Pushes between two cycles cost one request in the next cycle.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(push("claim-1", {line("u3", i + 1, "three", false)}));
  advance(800ms);
  ASSERT_TRUE(wait_for_requests("claim-1/live-transcript", 2));
  pump_for(50ms);
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(bodies("claim-1/live-transcript").at(1)["events"].size(), 1u);

  // An empty cycle ends the loop; the next push starts another.
  advance(800ms);
  pump_for(20ms);
  advance(1600ms);
  pump_for(20ms);
  EXPECT_EQ(posts(), 2u);
  {
    std::lock_guard lock(relay().slot_mutex);
    EXPECT_FALSE(relay().slot->push_loop_running);
  }
}

TEST_F(TranscriptRelayTest, AnEmptyPushInstallsTheClaimWithoutALoop) {
  const auto before = relay().generation.load();
  ASSERT_TRUE(push("claim-1", {}));
  EXPECT_EQ(relay().generation.load(), before + 1);
  std::lock_guard lock(relay().slot_mutex);
  ASSERT_TRUE(relay().slot.has_value());
  EXPECT_FALSE(relay().slot->push_loop_running);
}

TEST_F(TranscriptRelayTest, ARefusalStopsTheLoopAndIsAnnouncedOnce) {
  endpoints().set_status("live-transcript", 403);
  ASSERT_TRUE(push("claim-1", {line("u", 1, "hi", true)}));
  advance(800ms);
  ASSERT_TRUE(pump_until([&] { return events.count(kRelayRejectedEvent) == 1; }));
  EXPECT_EQ(events.payload_texts_of(kRelayRejectedEvent).at(0), R"({"claimId":"claim-1"})");
  EXPECT_TRUE(logs.contains("[CaptureCoordination] transcript relay rejected; stopping the push loop:"));

  // Pushes for the refused claim are answered and dropped.
  ASSERT_TRUE(push("claim-1", {line("u", 2, "again", true)}));
  advance(1600ms);
  pump_for(50ms);
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(events.count(kRelayRejectedEvent), 1u);

  // Another claim clears the refusal; the first claim may then come back.
  endpoints().set_status("live-transcript", 200);
  ASSERT_TRUE(push("claim-2", {line("u", 1, "b", true)}));
  ASSERT_TRUE(push("claim-1", {line("u", 1, "a", true)}));
  advance(800ms);
  ASSERT_TRUE(wait_for_requests("claim-1/live-transcript", 2));
}

TEST_F(TranscriptRelayTest, ServerFailuresAreRetriedEveryCycleWithTheFinalLinesOnly) {
  endpoints().set_status("live-transcript", 500);
  ASSERT_TRUE(push("claim 1/a", {line("f", 1, "final", true), line("i", 1, "interim", false)}));
  for (std::size_t n = 1; n <= 3; ++n) {
    advance(800ms);
    ASSERT_TRUE(wait_for_requests("claim 1/a/live-transcript", n)) << "cycle " << n;
    // The warning comes once the batch is back in the queue.
    ASSERT_TRUE(pump_until([&] { return logs.lines_with("transcript relay push failed").size() >= n; }));
  }
  EXPECT_EQ(capture_requests("claim 1/a/live-transcript").at(0).target,
            "/v3/rest/recorder/captures/claim%201%2Fa/live-transcript");
  const auto sent = bodies("claim 1/a/live-transcript");
  EXPECT_EQ(sent.at(0)["events"].size(), 2u);
  EXPECT_EQ(sent.at(2)["events"].size(), 1u);
  EXPECT_EQ(sent.at(2)["events"][0]["text"], "final");
  EXPECT_EQ(logs.lines_with("[CaptureCoordination] transcript relay push failed: API error: 500").size(), 3u);
}

TEST_F(TranscriptRelayTest, TakingTheRelayEndsItsLoopAndKeepsOnlyFinalLines) {
  EXPECT_FALSE(take_capture_transcript_relay(relay()));
  ASSERT_TRUE(push("claim-1", {line("i", 1, "interim", false)}));
  EXPECT_FALSE(take_capture_transcript_relay(relay())) << "interim lines alone give nothing";

  ASSERT_TRUE(push("claim-1", {line("a", 1, "a", true), line("i", 1, "interim", false), line("b", 1, "b", true)}));
  auto taken = take_capture_transcript_relay(relay());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->claim_id, "claim-1");
  EXPECT_EQ(texts(taken->events), (std::vector<std::string>{"a", "b"}));
  advance(1600ms);
  pump_for(30ms);
  EXPECT_EQ(posts(), 0u) << "the loop of the taken relay sends nothing";
}

TEST_F(TranscriptRelayTest, TheRelayStopSendsTheFinalLinesOnce) {
  ASSERT_TRUE(push("claim-1", {line("a", 1, "a", true)}));
  auto stop = spawn(runtime->executor(), stop_capture_transcript_relay(streams));
  ASSERT_TRUE(pump_until([&] { return stop.is_finished(); }));
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(bodies("claim-1/live-transcript").at(0)["events"][0]["text"], "a");

  // A second stop finds no relay.
  auto again = spawn(runtime->executor(), stop_capture_transcript_relay(streams));
  ASSERT_TRUE(pump_until([&] { return again.is_finished(); }));
  EXPECT_EQ(posts(), 1u);
}

TEST_F(TranscriptRelayTest, AHangingFinalFlushIsAbandonedAfterFiveSeconds) {
  fake.fault("POST", ::ql::test::FakeCaptureStreams::path("*"), ::ql::test::FakeFault::hang());
  ASSERT_TRUE(push("claim-1", {line("a", 1, "a", true)}));
  auto stop = spawn(runtime->executor(), stop_capture_transcript_relay(streams));
  ASSERT_TRUE(wait_for_requests("claim-1/live-transcript", 1));
  advance(4900ms, 100ms);
  EXPECT_FALSE(stop.is_finished());
  advance(100ms);
  ASSERT_TRUE(pump_until([&] { return stop.is_finished(); }));
  EXPECT_TRUE(logs.contains("[CaptureCoordination] final transcript relay flush timed out"));
}

}  // namespace
}  // namespace ql::capture_coordination
