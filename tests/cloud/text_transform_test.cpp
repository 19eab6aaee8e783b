// The Quillory cloud's text transform against the fake cloud: the body,
// the single refresh-and-retry after a 401, and the answers.

#include "cloud/text_transform.hpp"

#include <gtest/gtest.h>

#include "speech_fixture.hpp"

namespace ql::cloud::test {
namespace {

using ql::test::FakeReply;

// SpeechCloud's constructor has signed in and selected the workspace before a test body starts, so
// a test sets up only the replies and tokens it cares about.
class TextTransformTest : public ::testing::Test, public SpeechCloud {
 protected:
  // Sends the same text each time and pumps the runtime until the task ends, so requests, logs and
  // events can be checked as soon as it returns.
  CloudResult<std::string> transform(std::optional<std::string> instructions = std::nullopt) {
    return run(transform_text(*cloud, "lets   meet at noon", std::move(instructions), false));
  }
  // Returns a new list of the matching requests since the fixture was made, so indexes and counts
  // run on across several transforms in one test.
  std::vector<net::ServerRequest> sent() const { return requests_to("recorder/transform"); }
  // 401 for a token other than `accepted`, else the fake's own answer.
  void accept_only(std::string accepted) {
    // The accepted token is captured by copy, because the handler runs after accept_only has
    // returned.
    fake.on_rest("POST", "recorder/transform", [accepted](const net::ServerRequest& request) {
      if (request.headers.get("Authorization") != "Bearer " + accepted)
        return FakeReply::json(401, R"({"message":"Unauthorized"})");
      return FakeReply::json(200, R"({"cleanedText":"Lets meet at noon."})");
    });
  }
};

TEST_F(TextTransformTest, TheTextGoesWithNullInstructionsAndTheCleanedTextComesBackAsIs) {
  EXPECT_EQ(transform(), "Lets meet at noon.");
  // Copies the request out of the temporary list, as the header views checked below point into it.
  const auto request = sent().at(0);
  EXPECT_EQ(request.body, R"({"text":"lets   meet at noon","instructions":null})");
  EXPECT_EQ(request.headers.get("Content-Type"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(request.headers.get("Accept"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(request.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("ws-1"));

  // An empty cleaned text is a valid answer and comes back as "", not as an error.
  fake.recorder().set_transform([](const nlohmann::json&) { return FakeReply::json(200, R"({"cleanedText":""})"); });
  EXPECT_EQ(transform("terse"), "");
  EXPECT_EQ(sent().at(1).body, R"({"text":"lets   meet at noon","instructions":"terse"})");
  // Status 200 isn't enough: a body that isn't the expected JSON is a ParseError.
  fake.recorder().set_transform([](const nlohmann::json&) { return FakeReply::text(200, "<html>"); });
  EXPECT_EQ(transform().error().kind(), CloudError::Kind::ParseError);
}

// The first request goes out with "tok" and gets a 401, the refresh supplies "tok-2", and the
// second request carries it with an unchanged body: two requests and one refresh.
TEST_F(TextTransformTest, A401IsRefreshedOnceAndRetriedWithTheNewToken) {
  accept_only("tok-2");
  tokens.rotate_on_refresh("tok-2");
  ql::test::LogCapture log;
  EXPECT_EQ(transform(), "Lets meet at noon.");
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].headers.get("Authorization"), std::optional<std::string_view>("Bearer tok-2"));
  EXPECT_EQ(sent()[1].body, sent()[0].body);
  EXPECT_EQ(tokens.refreshed.load(), 1);
  EXPECT_TRUE(log.contains("[QLTransform] token rejected; refreshed and retrying after "));
  EXPECT_TRUE(log.contains("[QLTransform] token=refreshed"));
  // The refused first attempt is logged as a rejected token, so the only response status in the
  // log is that of the retry.
  EXPECT_FALSE(log.contains("[QLTransform] response status=401"));
  EXPECT_TRUE(log.contains("[QLTransform] response status=200 after "));
}

TEST_F(TextTransformTest, ASecondRefusalOrAFailedRefreshIsNotAuthenticated) {
  // No token equals this one, so the retry is refused as well and the call ends after two
  // requests.
  accept_only("never");
  EXPECT_EQ(transform().error(), CloudError::not_authenticated());
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(tokens.refreshed.load(), 1);

  tokens.refresh_fails = true;
  ql::test::LogCapture log;
  EXPECT_EQ(transform().error(), CloudError::not_authenticated());
  // Two requests came from the first transform; the failed refresh allows no retry, so the second
  // transform adds just one.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_TRUE(log.contains("[QLTransform] token refresh after 401 failed: the identity provider refused the refresh"));
}

TEST_F(TextTransformTest, A402TellsTheFrontEndTheChatCreditsRanOut) {
  fake.recorder().set_transform([](const nlohmann::json&) { return FakeReply::json(402, R"({"message":"no"})"); });
  EXPECT_EQ(transform().error(), CloudError::insufficient_credits());
  // Exactly one event is expected, and its message is the application's own text, not the "no"
  // that the server sent.
  EXPECT_EQ(recorded.payload_texts_of(kCreditsExhaustedEvent),
            std::vector<std::string>{R"({"service":"chat","message":"Quillory AI chat credits exhausted."})"});
}

}  // namespace
}  // namespace ql::cloud::test
