/*
 * Checks the scoring from both sides: differences in writing must cost nothing, and real word
 * differences must cost one edit apiece. The cases go through word_errors, so normalising and edit
 * distance are tested together.
 */
#include "word_error_rate.hpp"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(WordErrorRate, TranscriptsThatSayTheSameWordsAnotherWayScoreNoErrors) {
  const struct {
    const char* reference;
    const char* heard;
  } same[] = {
      {"The budget is 42 thousand euros.", "the budget is forty-two thousand euros"},
      {"The support team answered 1,200 questions.", "The support team answered 1200 questions!"},
      {"We grow by 15 percent.", "We grow by 15%."},
      {"Priya will lead it.", "[Speaker 1] Priya will lead it"},
      {"It's 300 users at once.", "it's three hundred users, at once."},
      {"", ""},
  };
  // Zero edits means both texts gave the same word list; the pair of empty texts also covers a
  // rate with no reference words.
  for (const auto& c : same) {
    const auto e = word_errors(c.reference, c.heard);
    EXPECT_EQ(e.edits, 0u) << c.reference << " / " << c.heard;
    EXPECT_EQ(e.rate(), 0.0);
  }
}

TEST(WordErrorRate, EachSubstitutionDeletionAndInsertionCountsOnceAgainstTheSpokenWords) {
  const struct {
    const char* heard;
    std::size_t edits;
  } cases[] = {
      {"Tom will book the room in Berlin", 0},
      {"Tom will cook the room in Berlin", 1},        // substitution
      {"Tom will book room in Berlin", 1},            // deletion
      {"Tom will book the big room in Berlin", 1},    // insertion
      {"Tom book the room in Berlin today", 2},       // deletion and insertion
      {"", 7},                                        // nothing heard
  };
  // The reference ends in a full stop that the heard texts lack, so the first case also shows that
  // punctuation adds no edit. The reference count stays 7 whatever was heard.
  for (const auto& c : cases) {
    const auto e = word_errors("Tom will book the room in Berlin.", c.heard);
    EXPECT_EQ(e.edits, c.edits) << c.heard;
    EXPECT_EQ(e.reference_words, 7u);
  }
  // One substitution over four reference words: 1 / 4 = 0.25.
  EXPECT_DOUBLE_EQ(word_errors("a b c d", "a x c d").rate(), 0.25);
  EXPECT_DOUBLE_EQ(word_errors("", "noise").rate(), 1.0);
}

}  // namespace
}  // namespace ql::test
