// The dictation's clean-up on real weights, the way a user meets it: the
// program on the hub's small chat model, installed as a local model, asked
// to clean up dictations after which small models wrote words never said,
// left words out or changed what was said.

#include "road_fixture.hpp"

namespace ql::test {
namespace {

// The dictation's clean-up on the small chat model: whatever the model
// answers, what would be pasted is the words the user dictated, none left
// out, and never a label of the prompt, a letter's greeting, sign-off or
// subject, or a sentence of the model's own. The dictations are those
// after which the small models wrote such words, or left words out.
TEST_F(RealRoadTest, TheLocalDictationCleanUpPastesOnlyWordsTheUserSaid) {
  start_program({"--transcription-server-port=0"});
  install_local_language_model();
  const std::vector<std::string> dictations = {
      "please send the quarterly report to margaret before lunch",
      "the meeting with the berlin team moved to thursday",
      "um so remind me to call elena about the orion budget tomorrow",
      "can you move the design review to friday afternoon and invite priya",
  };
  for (const auto& dictation : dictations) {
    const std::string pasted = cleaned_up(dictation);
    const std::string pasted_lower = lower(pasted);
    for (const char* added : {"raw transcript", "subject:", "target app:", "best,", "regards"})
      EXPECT_EQ(pasted_lower.find(added), std::string::npos) << "pasted words never said: " << pasted;
    for (const char* greeting : {"hi ", "hey ", "hello", "dear "})
      EXPECT_FALSE(pasted_lower.starts_with(greeting)) << "pasted a greeting never said: " << pasted;
    // Words of the model's own, beyond a grammatical repair: at most two
    // (a misheard word put right, a name's spelling).
    std::set<std::string> said;
    for (const auto& w : scored_words(dictation)) said.insert(w);
    std::size_t unsaid = 0;
    for (const auto& w : scored_words(pasted))
      if (!said.contains(w) && w.size() > 3) ++unsaid;
    EXPECT_LE(unsaid, 2u) << "pasted words never said: " << pasted;
    // And what was said stays: at most one word of it left out (a filler
    // the list above does not know, a word written another way).
    std::set<std::string> written;
    for (const auto& w : scored_words(pasted)) written.insert(w);
    std::size_t left_out = 0;
    for (const auto& w : said)
      if (!written.contains(w) && w.size() > 3) ++left_out;
    EXPECT_LE(left_out, 1u) << "left out what was said: " << pasted;
  }
  print_cleanup_log();
}

// A request with an amount, as speech recognition writes it ("4,700 and
// 50" for "four thousand seven hundred and fifty"): the small model wrote
// it as "4,700 euros" once, and dropped a "please" for an "I'll" in
// another request. What is pasted, the clean-up or the raw transcript when
// the clean-up is refused, keeps the request and the amount.
TEST_F(RealRoadTest, ADictatedRequestWithAnAmountIsPastedWithBoth) {
  start_program({"--transcription-server-port=0"});
  install_local_language_model();
  const std::string pasted = cleaned_up("Please pay the invoice for the slides, the total is 4,700 and 50 euros.");
  print_cleanup_log();
  const std::string pasted_lower = lower(pasted);
  EXPECT_NE(pasted_lower.find("please pay"), std::string::npos) << "the request was not pasted: " << pasted;
  bool amount = false;
  for (const char* said : {"4,700 and 50 euros", "4,750 euros", "4750 euros", "\u20ac4,750",
                           "four thousand seven hundred and fifty euros"})
    amount = amount || pasted_lower.find(said) != std::string::npos;
  EXPECT_TRUE(amount) << "the amount was not pasted as said: " << pasted;
  EXPECT_EQ(pasted.find('\n'), std::string::npos) << "a line of the model's own was pasted: " << pasted;
}

// Dictations whose meaning a small model's reply changed while keeping
// nearly every word: a "no" dropped, a month dropped, a word replaced, a
// question made a statement, a run said twice. What is pasted, the
// clean-up or the raw transcript when the clean-up is refused, says what
// the user said.
TEST_F(RealRoadTest, ADictationIsPastedWithItsNoItsDateAndItsQuestion) {
  start_program({"--transcription-server-port=0"});
  install_local_language_model();
  // The ways of saying no, a contraction's "n't" and "cannot" as "not",
  // "nobody" as "no one".
  const auto negatives = [](const std::string& text) {
    std::map<std::string, int> out;
    const auto words = scored_words(text);
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string w = words[i];
      if (w == "cannot" || w.ends_with("n't") || w.ends_with("nt")) w = "not";
      if (w == "nobody" || (w == "no" && i + 1 < words.size() && words[i + 1] == "one")) w = "no one";
      for (const char* no : {"not", "never", "no", "nothing", "no one", "none", "neither", "nor", "without"})
        if (w == no) ++out[w];
    }
    return out;
  };
  // The most times a text says any one pair of words in a row.
  const auto pairs = [](const std::string& text) {
    std::map<std::string, int> out;
    const auto words = scored_words(text);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) ++out[words[i] + " " + words[i + 1]];
    return out;
  };
  const std::vector<std::string> dictations = {
      "We cannot open the warehouse on Sunday.",
      "Is the workshop on the seventh or the eighth of May?",
      "The deposit of three hundred and twenty pounds is due on the first of April.",
      "The label should read \"handle with care\" in red letters.",
      "nobody told the client about the delay",
      "we will ship the order without the manual",
  };
  for (const auto& dictation : dictations) {
    const std::string pasted = cleaned_up(dictation);
    const std::string pasted_lower = lower(pasted);
    EXPECT_EQ(negatives(pasted), negatives(dictation)) << "a no was dropped or brought in: " << pasted;
    for (const char* kept : {"open", "may", "april", "red"})
      if (lower(dictation).find(kept) != std::string::npos)
        EXPECT_NE(pasted_lower.find(kept), std::string::npos) << "\"" << kept << "\" was not pasted: " << pasted;
    if (dictation.ends_with("?")) EXPECT_NE(pasted.find('?'), std::string::npos) << "not a question: " << pasted;
    const auto said = pairs(dictation);
    for (const auto& [pair, times] : pairs(pasted))
      EXPECT_LE(times, std::max(1, said.contains(pair) ? said.at(pair) : 0))
          << "\"" << pair << "\" said again: " << pasted;
  }
  print_cleanup_log();
}

}  // namespace
}  // namespace ql::test
