// What a text says of its matter: a word's forms meet at one stem, and a
// transcript's speakers' labels are not its words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wording/content_words.hpp"

namespace ql::wording {
namespace {

// Pins down two text helpers by example: the stem that lets a word's forms compare equal, and the
// removal of speaker labels before words are compared. Stems are compared with each other rather
// than with a fixed spelling, except for words that must come back unchanged. The label cases pass
// through `comparison_words`, so case and punctuation play no part in them.
TEST(WordStem, AWordsFormsMeetOtherWordsStayApart) {
  const std::vector<std::vector<std::string>> same = {
      {"plan", "plans", "planned", "planning"}, {"bug", "bugs"},          {"hire", "hiring", "hired"},
      {"decide", "decided", "decides"},         {"case", "cases"},        {"copy", "copies", "copied"},
      {"meeting", "meetings"},                  {"launch", "launches"},   {"priya", "priya's"},
      {"agree", "agreed", "agrees"},            {"review", "reviews"},    {"release", "released", "releases"}};
  for (const auto& forms : same)
    for (const auto& form : forms) EXPECT_EQ(word_stem(form), word_stem(forms.front())) << form;
  // Pairs that careless trimming would join: "falling" without "ing" and its doubled letter would
  // become "fal", and "bus" without its "s" would become "bu".
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"bus", "bu"}, {"this", "thi"}, {"budget", "bud"}, {"falling", "fal"}, {"42", "4"}, {"q3", "q"}})
    EXPECT_NE(word_stem(a), word_stem(b)) << a;
  // Words of digits or of another script are their own stem.
  EXPECT_EQ(word_stem("q3"), "q3");
  EXPECT_EQ(word_stem("\u043f\u043b\u0430\u043d\u044b"), "\u043f\u043b\u0430\u043d\u044b");
}

TEST(WithoutSpeakerLabels, LabelsGoWhereverTheyStandOtherBracketsStay) {
  struct Case {
    std::string text;
    std::string words;
  };
  // "[Alice]" goes as a label, but a bracket that is too long or runs over a line break keeps its
  // words, as does "speaker 2" with no colon straight after the number.
  const Case cases[] = {
      {"[Speaker 1] Good morning.\n[Speaker 2] Hi, [Alice].", "good morning hi"},
      {"Speaker 2: yes. Speaker 12: no.", "yes no"},
      {"The speaker 2 said: yes", "the speaker 2 said yes"},
      {"[a bracket far longer than forty bytes, which no label is] stays", "a bracket far longer than forty bytes "
                                                                          "which no label is stays"},
      {"[an open bracket\nacross a line]", "an open bracket across a line"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& w : comparison_words(without_speaker_labels(c.text))) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, c.words) << c.text;
  }
  EXPECT_TRUE(is_function_word("good"));
  EXPECT_TRUE(is_function_word("we've"));
  EXPECT_FALSE(is_function_word("budget"));
}

}  // namespace
}  // namespace ql::wording
