// The workspace's credits: the request, its two readings, the per-scope
// credit memory and the gate a live stream passes before it connects.

#include "cloud/credits.hpp"

#include <gtest/gtest.h>

#include "speech_fixture.hpp"

namespace ql::cloud::test {
namespace {

using namespace std::chrono_literals;
using K = CreditsRecheckOutcome::Kind;
using P = CloudTranscriptionPreflight;
using ql::test::FakeReply;

// Checks how credit answers are judged and when a live stream must ask for them. A table runs the
// two classifiers on ready-made answers; the fixture tests then drive the gate against a fake
// cloud. A noted refusal raises the scope's rejection generation, and the gate asks the service
// until an answer confirms that generation. An outcome that leaves the scope unconfirmed is reused
// for a second, so tests advance the fake clock before they expect a new request. Request counts
// run on through a whole test.
RecorderCreditsResponse credits(bool active, bool transcription, double remaining = 0) {
  RecorderCreditsResponse r;
  r.subscription = {active, "pro"};
  r.transcription = {transcription, remaining, false};
  return r;
}

TEST(CreditsClassificationTest, OnlyThePlanAndTheFeatureDecideAndErrorsReadDifferentlyPerUse) {
  struct Case {
    const char* name;
    CloudResult<RecorderCreditsResponse> answer;
    K recheck;
    P preflight;
  };
  const CloudError not_found = CloudError::api("404 Not Found: nope");
  // The remaining amount has no say: 0 left with an active plan and the feature allowed is still
  // Available. For API errors the recheck goes by the number that begins the text: 503 and even
  // "+502" count as a passing outage, while 404 or a text without a number is Failed. The
  // preflight splits the Failed rows further: 401 and a missing key mean not signed in, 403 means
  // no credits, and the rest mean the check was unavailable.
  const Case cases[] = {
      {"allowed, none left", credits(true, true, 0), K::Available, P::Ready},
      {"inactive plan", credits(false, true), K::Exhausted, P::NoTranscriptionCredits},
      {"not allowed", credits(true, false), K::Exhausted, P::NoTranscriptionCredits},
      {"402", cloud_fail(CloudError::insufficient_credits()), K::Exhausted, P::NoTranscriptionCredits},
      {"429", cloud_fail(CloudError::rate_limited()), K::Unavailable, P::CreditCheckUnavailable},
      {"network", cloud_fail(CloudError::network("down")), K::Unavailable, P::CreditCheckUnavailable},
      {"parse", cloud_fail(CloudError::parse("bad")), K::Unavailable, P::CreditCheckUnavailable},
      {"503", cloud_fail(CloudError::api("503 Service Unavailable: later")), K::Unavailable,
       P::CreditCheckUnavailable},
      {"+502", cloud_fail(CloudError::api("+502 Bad Gateway")), K::Unavailable, P::CreditCheckUnavailable},
      {"404", cloud_fail(not_found), K::Failed, P::CreditCheckUnavailable},
      {"wordy", cloud_fail(CloudError::api("Environment mismatch")), K::Failed, P::CreditCheckUnavailable},
      {"403", cloud_fail(CloudError::permission_denied("no")), K::Failed, P::NoTranscriptionCredits},
      {"401", cloud_fail(CloudError::not_authenticated()), K::Failed, P::NotSignedIn},
      {"no key", cloud_fail(CloudError::no_api_key()), K::Failed, P::NotSignedIn},
  };
  for (const auto& c : cases) {
    const auto recheck = classify_credits_recheck(c.answer);
    EXPECT_EQ(recheck.kind, c.recheck) << c.name;
    // The error is compared for Failed alone, the kind where the caller needs the cause.
    if (c.recheck == K::Failed) EXPECT_EQ(recheck.error, c.answer.error()) << c.name;
    EXPECT_EQ(classify_credits_preflight(c.answer), c.preflight) << c.name;
  }
}

class CreditsTest : public ::testing::Test, public SpeechCloud {
 protected:
  // The token and workspace here are the ones the header checks below expect.
  CloudAuthContext context() const { return {"tok", "ws-1", QuilloryEnvironment::Production}; }
  // Runs one connect through the gate to its end, so successive calls never overlap. Tests that
  // need overlap spawn pass_credits_gate themselves.
  CloudResult<void> gate() { return run(pass_credits_gate(*cloud, context(), scope)); }
  // Starts with a fresh flag on each call, so each call counts as a new refusal. A flag kept
  // between calls would swallow the second one.
  void refuse() {
    bool noted = false;
    note_transcription_credits_rejected(*cloud, scope, noted);
  }
  std::size_t credit_requests() const { return requests_to("recorder/credits").size(); }
};

TEST_F(CreditsTest, TheRequestSendsTheWorkspaceAndMapsEveryAnswerWithoutAnEvent) {
  auto answer = run(request_recorder_credits(*cloud, false, std::nullopt));
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_TRUE(answer->transcription_usable());
  // The at(0) throws when nothing was sent, which fails the test instead of reading past the end.
  const auto sent = requests_to("recorder/credits").at(0);
  EXPECT_EQ(sent.headers.get("Authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(sent.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("ws-1"));

  fake.on_rest("GET", "recorder/credits", FakeReply::json(402, R"({"message":"none"})"));
  // The 402 becomes an error but raises no event, as the last line of this test checks. Telling
  // the user is left to the gate and to the refusal note.
  EXPECT_EQ(run(request_recorder_credits(*cloud, false, std::nullopt)).error(), CloudError::insufficient_credits());
  fake.on_rest("GET", "recorder/credits", FakeReply::json(200, R"({"transcription":{}})"));
  // A 200 whose body lacks the expected members is a parse error, not an answer without credits.
  EXPECT_EQ(run(request_recorder_credits(*cloud, false, std::nullopt)).error().kind(), CloudError::Kind::ParseError);
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 0u);
}

TEST_F(CreditsTest, ARefusalIsNotedOncePerFlagPerScopeWithItsEvent) {
  // The first call sets the flag and the second finds it set, so two calls count once. The later
  // refuse() brings its own flag and makes the count 2.
  bool noted = false;
  note_transcription_credits_rejected(*cloud, scope, noted);
  note_transcription_credits_rejected(*cloud, scope, noted);
  EXPECT_EQ(rejections(scope), 1u);
  refuse();
  EXPECT_EQ(rejections(scope), 2u);
  EXPECT_EQ(rejections({"ws-1", "staging"}), 0u);  // another environment, another scope
  // Three calls were made but two were counted, and the events follow the count.
  EXPECT_EQ(recorded.payload_texts_of(kCreditsExhaustedEvent),
            std::vector<std::string>(
                2, R"({"service":"transcription","message":"Quillory transcription credits exhausted."})"));

  recorded.clear();
  emit_credits_exhausted(events, "chat");
  // A service without wording of its own gets the general sentence, while its name still travels
  // in the payload.
  emit_credits_exhausted(events, "storage");
  EXPECT_EQ(recorded.payload_texts_of(kCreditsExhaustedEvent),
            (std::vector<std::string>{R"({"service":"chat","message":"Quillory AI chat credits exhausted."})",
                                      R"({"service":"storage","message":"Quillory credits exhausted."})"}));
}

TEST_F(CreditsTest, TheGateAsksOnlyAfterARefusalAndAConfirmedAnswerReopensIt) {
  // Nothing has been refused yet, so the stream may start without the cost of a request.
  ASSERT_TRUE(gate());
  EXPECT_EQ(credit_requests(), 0u);

  refuse();
  ql::test::LogCapture log;
  ASSERT_TRUE(gate());
  EXPECT_EQ(credit_requests(), 1u);
  EXPECT_TRUE(log.contains("[DIRirireduzorev] credits restored; resuming optimistic startup"));
  // The last answer confirmed the scope, so the count stays at 1.
  ASSERT_TRUE(gate());
  EXPECT_EQ(credit_requests(), 1u);

  // Exhausted: InsufficientCredits with one event; within a second the
  // same outcome is reused without asking or telling again.
  refuse();
  // Drops the event that refuse() itself raised, so the counts below belong to the gate.
  recorded.clear();
  fake.recorder().set_credits("ws-1", ql::test::fake_credits_exhausted());
  EXPECT_EQ(gate().error(), CloudError::insufficient_credits());
  EXPECT_EQ(gate().error(), CloudError::insufficient_credits());
  EXPECT_EQ(credit_requests(), 2u);
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 1u);
  // One full second is enough to end the reuse: the next call sends the third request and raises
  // the second event.
  runtime->advance(1s);
  EXPECT_EQ(gate().error(), CloudError::insufficient_credits());
  EXPECT_EQ(credit_requests(), 3u);
  EXPECT_EQ(recorded.count(kCreditsExhaustedEvent), 2u);
}

TEST_F(CreditsTest, TwoConnectsAtTheGateShareOneRequest) {
  refuse();
  // The delay keeps the first request open while the second connect arrives; with an instant
  // answer the two might never meet.
  fake.fault("GET", "/v3/rest/recorder/credits", ql::test::FakeFault::delayed(300ms));
  auto first = spawn<CloudResult<void>>(runtime->executor(), pass_credits_gate(*cloud, context(), scope));
  auto second = spawn<CloudResult<void>>(runtime->executor(), pass_credits_gate(*cloud, context(), scope));
  ASSERT_TRUE(pump_until([&] { return first.is_finished() && second.is_finished(); }));
  EXPECT_TRUE(runtime->block_on(first.join()));
  EXPECT_TRUE(runtime->block_on(second.join()));
  EXPECT_EQ(credit_requests(), 1u);
}

TEST_F(CreditsTest, ARefusalDuringTheRecheckKeepsTheScopeUnconfirmed) {
  refuse();
  // Shared with the handler by value, so the counter lives as long as the fake may still call it.
  auto answered = std::make_shared<std::atomic<int>>(0);
  fake.on_rest("GET", "recorder/credits", [this, answered](const net::ServerRequest&) {
    // The live service refuses again while the first answer travels.
    if (answered->fetch_add(1) == 0) refuse();
    return FakeReply::json(200, ql::test::fake_credits_allowed());
  });
  // Taken before the gate runs and read after it, so the checks below also need the gate to work
  // on this same state object.
  auto state = credit_state_for_account(*cloud, scope);
  ASSERT_TRUE(gate());
  // The first answer was asked for at generation 1, but the refusal on its way made it 2.
  // Confirming 2 with that answer would hide the new refusal, so the gate asks once more and
  // confirms 2 with the second answer.
  EXPECT_EQ(credit_requests(), 2u);
  EXPECT_EQ(state->rejection_generation.load(), 2u);
  EXPECT_EQ(state->confirmed_generation.load(), 2u);
}

TEST_F(CreditsTest, AnUnusableAnswerLetsTheStreamTryAndAnAuthorisationFailureEndsIt) {
  refuse();
  ql::test::LogCapture log;
  fake.on_rest("GET", "recorder/credits", FakeReply::json(503, "later"));
  // An outage does not block the user: the gate lets the stream through, and the live service
  // decides.
  EXPECT_TRUE(gate());
  EXPECT_TRUE(log.contains("[DIRirireduzorev] credits recheck unavailable; trying authoritative stream"));
  // The scope still needs a check: a slow answer is given up after 3 s.
  runtime->advance(1s);
  fake.on_rest("GET", "recorder/credits", [](const net::ServerRequest&) {
    FakeReply hang;
    hang.hang = true;
    return hang;
  });
  auto slow = spawn<CloudResult<void>>(runtime->executor(), pass_credits_gate(*cloud, context(), scope));
  // Waits until the request has reached the fake, so that the clock moves while the gate is
  // waiting for the reply.
  ASSERT_TRUE(pump_until([&] { return credit_requests() == 2; }));
  runtime->advance(kCreditsRecheckLimit);
  ASSERT_TRUE(pump_until([&] { return slow.is_finished(); }));
  // Running out of time counts as unavailable, not as a refusal, so the connect goes ahead.
  EXPECT_TRUE(runtime->block_on(slow.join()));

  runtime->advance(1s);
  fake.on_rest("GET", "recorder/credits", FakeReply::json(401, ""));
  // Unlike an outage, a failed sign-in is returned to the caller, because the stream would need
  // the same token.
  EXPECT_EQ(gate().error(), CloudError::not_authenticated());
}

}  // namespace
}  // namespace ql::cloud::test
