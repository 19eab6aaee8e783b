// The transcript and live-word records, including the word's array-form
// quirk: a missing punctuated word may be left off, a missing speaker not.

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "records.hpp"

namespace ql::json::test {
namespace {

// Pins the accepted shapes and the exact error messages of the transcript records, in object form
// and in array form. Two helpers reduce a read to a string, "ok" or the message: text_error reads
// straight from text, value_error goes through a parsed tree. Since only the text road reports a
// position, at_column supplies the suffix that turns a tree message into the expected text
// message. Columns count from 1.
std::string at_column(std::size_t column) { return " at line 1 column " + std::to_string(column); }

template <class T>
std::string text_error(std::string_view text) {
  auto r = read<T>(text);
  return r ? "ok" : r.error().message;
}

// The "parse: " prefix keeps a malformed test input apart from an error of the record itself, so a
// typing slip in a test cannot pass for the expected message.
template <class T>
std::string value_error(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return "parse: " + tree.error().message;
  auto r = from_value<T>(*tree);
  return r ? "ok" : r.error().message;
}

TEST(TranscriptRecords, ReplyWithOnlyRequiredMembers) {
  // The member other is unknown to the record and is skipped together with its nested object. The
  // two absent lists come out empty.
  auto r = read<RawTranscriptResponse>(R"({"type":"utterance","recordingId":"r1","other":{"x":1}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->type, "utterance");
  EXPECT_EQ(r->recordingId, "r1");
  EXPECT_TRUE(r->utterances.empty());
  EXPECT_TRUE(r->monologues.empty());
}

TEST(TranscriptRecords, ReplyErrors) {
  // A list may be absent but not null. The error points at column 47, the last letter of null.
  const std::string null_list = R"({"type":"u","recordingId":"r","utterances":null})";
  EXPECT_EQ(text_error<RawTranscriptResponse>(null_list), "invalid type: null, expected a sequence" + at_column(47));
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"({})"), "missing field `type`" + at_column(2));
  // The missing member is noticed at the closing brace, so the column equals the length of the
  // text, here 19.
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"({"recordingId":"r"})"), "missing field `type`" + at_column(19));
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"({"type":"u"})"), "missing field `recordingId`" + at_column(12));
  // Array form: the two lists may be left off the end.
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"(["u","r"])"), "ok");
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"(["u","r",[]])"), "ok");
  EXPECT_EQ(text_error<RawTranscriptResponse>(R"(["u","r",[],[]])"), "ok");
  // The message counts all four elements, although the last two may be left off.
  EXPECT_EQ(value_error<RawTranscriptResponse>(R"(["u"])"),
            "invalid length 1, expected struct RawTranscriptResponse with 4 elements");
  EXPECT_EQ(value_error<RawTranscriptResponse>(R"([])"),
            "invalid length 0, expected struct RawTranscriptResponse with 4 elements");
}

TEST(TranscriptRecords, EntryNumbers) {
  auto e = read<RawTranscriptEntry>(
      R"({"recordingId":"r","startSec":12,"endSec":13.5,"speaker":-3,"text":"hi","confidence":0.9})");
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->startSec, 12.0);
  EXPECT_EQ(e->speaker, -3);
  // A whole number written as 2.0 is still a floating point value and is refused for an integer
  // field, while startSec above takes the integer 12 as 12.0.
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"({"recordingId":"r","startSec":1,"endSec":2,"speaker":2.0,"text":""})"),
            "invalid type: floating point `2.0`, expected i32");
  // 2147483648 is one more than the largest i32. The kind of number is right and its size is not,
  // so the message says invalid value instead of invalid type.
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"({"recordingId":"r","startSec":1,"endSec":2,"speaker":2147483648,"text":""})"),
            "invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"({"recordingId":"r","startSec":1,"endSec":2,"speaker":2.5,"text":""})"),
            "invalid type: floating point `2.5`, expected i32");
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"({"startSec":1})"), "missing field `recordingId`");
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"(["r",1,2,3,"t"])"), "ok");
  EXPECT_EQ(value_error<RawTranscriptEntry>(R"(["r",1,2,3])"),
            "invalid length 4, expected struct RawTranscriptEntry with 5 elements");
}

TEST(TranscriptRecords, WordObjectForm) {
  auto w = from_value<WordResult>(nlohmann::json::parse(R"({"word":"hi","start":0,"end":1,"confidence":0.5})"));
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->punctuated_word);
  EXPECT_FALSE(w->speaker);
  EXPECT_EQ(w->end, 1.0);
  // An explicit null and an absent speaker give the same empty optional.
  auto null_speaker = from_value<WordResult>(
      nlohmann::json::parse(R"({"word":"hi","start":0,"end":1,"confidence":0.5,"speaker":null})"));
  ASSERT_TRUE(null_speaker);
  EXPECT_FALSE(null_speaker->speaker);
  EXPECT_EQ(value_error<WordResult>(R"({"word":"hi","start":0,"end":1,"confidence":0.5,"speaker":-1})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_error<WordResult>(R"({"word":"hi","start":0,"end":1})"), "missing field `confidence`");
  EXPECT_EQ(value_error<WordResult>(R"({})"), "missing field `word`");
  // Of several missing members the first in declaration order is named, even when a later one such
  // as start is present.
  EXPECT_EQ(value_error<WordResult>(R"({"start":0})"), "missing field `word`");
}

TEST(TranscriptRecords, WordArrayFormLengths) {
  // The elements stand for word, punctuated_word, start, end, confidence and speaker, then one
  // surplus. With one element the absent punctuated_word is passed over and start, at index 2, is
  // the first one missed; so n = 1 and n = 2 both report length 2. With five the absent speaker is
  // an error.
  const std::vector<std::string> elements = {R"("hi")", R"("Hi.")", "0.1", "0.2", "0.9", "1", R"("extra")"};
  // Expected outcome for an array of n elements, n = 0..7.
  const std::vector<std::string> expected = {
      "invalid length 0, expected struct WordResult with 6 elements",
      "invalid length 2, expected struct WordResult with 6 elements",  // punctuated_word left off
      "invalid length 2, expected struct WordResult with 6 elements",
      "invalid length 3, expected struct WordResult with 6 elements",
      "invalid length 4, expected struct WordResult with 6 elements",
      "invalid length 5, expected struct WordResult with 6 elements",
      "ok",
      "invalid length 7, expected fewer elements in array",
  };
  for (std::size_t n = 0; n <= 7; ++n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + elements[i];
    text += "]";
    SCOPED_TRACE(text);
    EXPECT_EQ(value_error<WordResult>(text), expected[n]);
    if (n == 7) {
      // The two roads differ on a surplus element: the tree reports the length, the text reader
      // stops where the element begins. find counts from 0 and columns from 1, hence the added
      // one.
      EXPECT_EQ(text_error<WordResult>(text), "trailing characters" + at_column(text.find("\"extra\"") + 1));
    } else if (n == 6) {
      EXPECT_EQ(text_error<WordResult>(text), "ok");
    } else {
      // For a short array the position is the closing bracket, which is the last character of the
      // text.
      EXPECT_EQ(text_error<WordResult>(text), expected[n] + at_column(text.size()));
    }
  }
  // The speaker may be null in array form, but its place must be filled.
  auto w = read<WordResult>(R"(["hi",null,0.1,0.2,0.9,null])");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->punctuated_word);
  EXPECT_FALSE(w->speaker);
}

TEST(TranscriptRecords, WordList) {
  using Words = std::vector<WordResult>;
  EXPECT_EQ(value_error<Words>(R"({"word":"x"})"), "invalid type: map, expected a sequence");
  auto empty = from_value<Words>(nlohmann::json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Object and array forms may be mixed within one list, since each element is read on its own.
  auto words = read<Words>(R"([{"word":"a","start":0,"end":1,"confidence":1,"speaker":2},["b","B.",1,2,0.5,3]])");
  ASSERT_TRUE(words) << words.error().message;
  ASSERT_EQ(words->size(), 2u);
  EXPECT_EQ(*(*words)[0].speaker, 2u);
  EXPECT_EQ(*(*words)[1].punctuated_word, "B.");
  // The first bad element fails the whole list.
  EXPECT_EQ(value_error<Words>(R"([{"word":"a","start":0,"end":1,"confidence":1},{"word":"b"}])"),
            "missing field `start`");
}

TEST(TranscriptRecords, WordWrittenBackWithSixKeysInOrder) {
  // The initialisers follow the declaration order. The unset punctuated_word is written as null,
  // not dropped, so all six keys appear, and the whole number 1 for end is written as 1.0 to stay
  // a float.
  WordResult w{"hi", std::nullopt, 0.5, 1, 0.25, 3u};
  EXPECT_EQ(write(w), R"({"word":"hi","punctuated_word":null,"start":0.5,"end":1.0,"confidence":0.25,"speaker":3})");
  auto back = read<WordResult>(write(w));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, w);
}

}  // namespace
}  // namespace ql::json::test
