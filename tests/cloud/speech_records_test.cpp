// The recorder endpoints' records: the strict reading of every answer and
// the exact form of the two request bodies.

#include "cloud/speech_records.hpp"

#include <gtest/gtest.h>

namespace ql::cloud::test {
namespace {

// A complete accepted body. The chat part has no creditsRemaining while the transcription part has
// 3.5, so one text shows both the absent and the present value.
constexpr const char* kCredits =
    R"({"transcription":{"isAllowed":true,"creditsRemaining":3.5,"isUnlimited":false},)"
    R"("chat":{"isAllowed":false,"isUnlimited":true},"subscription":{"isActive":true,"plan":"pro"}})";

// Gives "" for an accepted body and the error text otherwise, checking on the way that a refusal
// is a ParseError. The signature is the same for each record type, so its instances fit one
// function pointer.
template <class T>
std::string error_of(std::string_view body) {
  auto read = read_speech_record<T>(body);
  if (read) return "";
  EXPECT_EQ(read.error().kind(), CloudError::Kind::ParseError);
  return read.error().text();
}

// Strict here means that required keys, value types and single use of a known key are enforced,
// while unknown keys such as "extra" are let through.
TEST(SpeechRecordsTest, AnswersAreReadStrictly) {
  struct Case {
    const char* name;
    // The instance of error_of for the record under test, which lets one table cover three record
    // types.
    std::string (*read)(std::string_view);
    std::string body;
    const char* error;  // a part of the reader's text; nullptr: accepted
  };
  // An optional value may be absent or null, as with creditsRemaining and speaker, but null for
  // the required cleanedText is refused. A speaker has to be a whole number that fits u32, so 1.5
  // and -1 both fail. An empty word list with a duration of 0 is a valid answer, yet leaving the
  // duration out is not.
  const Case cases[] = {
      {"credits", error_of<RecorderCreditsResponse>, kCredits, nullptr},
      {"chat lacks isUnlimited", error_of<RecorderCreditsResponse>,
       R"({"transcription":{"isAllowed":true,"isUnlimited":false},"chat":{"isAllowed":true},)"
       R"("subscription":{"isActive":true,"plan":"pro"}})",
       "isUnlimited"},
      {"null remaining", error_of<RecorderCreditsResponse>,
       R"({"transcription":{"isAllowed":true,"creditsRemaining":null,"isUnlimited":false},)"
       R"("chat":{"isAllowed":true,"isUnlimited":true},"subscription":{"isActive":false,"plan":"free"},"extra":[{}]})",
       nullptr},
      {"a boolean as text", error_of<RecorderCreditsResponse>,
       R"({"transcription":{"isAllowed":"true","isUnlimited":false},"chat":{"isAllowed":true,"isUnlimited":true},)"
       R"("subscription":{"isActive":true,"plan":"pro"}})",
       "expected a boolean"},
      {"no words", error_of<QuilloryTranscribeFileResponse>, R"({"transcript":"","words":[],"durationSeconds":0})",
       nullptr},
      {"no duration", error_of<QuilloryTranscribeFileResponse>, R"({"transcript":"","words":[]})", "durationSeconds"},
      {"fractional speaker", error_of<QuilloryTranscribeFileResponse>,
       R"({"transcript":"a","words":[{"word":"a","start":0,"end":1,"confidence":1,"speaker":1.5}],"durationSeconds":1})",
       "floating point `1.5`, expected u32"},
      {"negative speaker", error_of<QuilloryTranscribeFileResponse>,
       R"({"transcript":"a","words":[{"word":"a","start":0,"end":1,"confidence":1,"speaker":-1}],"durationSeconds":1})",
       "integer `-1`, expected u32"},
      {"null speaker", error_of<QuilloryTranscribeFileResponse>,
       R"({"transcript":"a","model":"nova-3","words":[{"word":"a","start":0,"end":1,"confidence":1,"speaker":null}],)"
       R"("durationSeconds":1})",
       nullptr},
      {"repeated cleanedText", error_of<QuilloryTransformResponse>, R"({"cleanedText":"a","cleanedText":"a"})",
       "duplicate"},
      {"a second value", error_of<QuilloryTransformResponse>, R"({"cleanedText":"a"} {})", "trailing"},
      {"null cleanedText", error_of<QuilloryTransformResponse>, R"({"cleanedText":null})", "invalid type: null"},
  };
  for (const auto& c : cases) {
    const std::string error = c.read(c.body);
    // The null test has to come first, since find can't take a null pointer. A body that is
    // accepted by mistake gives "", in which no fragment is found, so the second branch fails as
    // it should.
    if (!c.error)
      EXPECT_EQ(error, "") << c.name;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
  // The table shows just that this body is accepted; here its values are checked.
  auto credits = read_speech_record<RecorderCreditsResponse>(kCredits);
  ASSERT_TRUE(credits);
  EXPECT_EQ(credits->transcription.credits_remaining, 3.5);
  // An absent count reads as no value, which is different from zero credits left.
  EXPECT_EQ(credits->chat.credits_remaining, std::nullopt);
  EXPECT_TRUE(credits->transcription_usable());
  // Chat is marked unlimited in this body, but isAllowed is false and that alone makes it
  // unusable.
  EXPECT_FALSE(credits->chat_usable());
}

// The bodies are compared as whole texts, so a reordered key or a dropped null fails the test.
TEST(SpeechRecordsTest, RequestsWriteEveryKeyInOrderWithNullForNone) {
  // Quotes in the message are escaped, and the two unset options are written as null, not left
  // out.
  EXPECT_EQ(json::write(QuilloryChatRequest{"hi \"you\"", std::nullopt, std::nullopt}),
            R"({"message":"hi \"you\"","transcript":null,"recordingId":null})");
  EXPECT_EQ(json::write(QuilloryChatRequest{"m", "t", "r-1"}), R"({"message":"m","transcript":"t","recordingId":"r-1"})");
  EXPECT_EQ(json::write(QuilloryTransformRequest{"text", std::nullopt}), R"({"text":"text","instructions":null})");
}

}  // namespace
}  // namespace ql::cloud::test
