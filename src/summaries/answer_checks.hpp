#pragma once
// What tells a small model's answer apart from what it was asked for, by
// its words: a line of the prompt written back, the same sentence over and
// over, the transcript copied out. Pure functions of their inputs; safe
// from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ql::summaries {

using Words = std::vector<std::string>;

// The words of `text` as they are compared: runs of ASCII letters and
// digits, apostrophes inside them, and letters outside ASCII, with A-Z
// lower-cased. Punctuation, dashes and the typographic quotes and dots
// split words ("3-5" gives "3" and "5"); "’" is an apostrophe.
Words comparison_words(std::string_view text);

// Whether `words` (not empty) stand in a row, in their order, in `text`.
bool says_in_a_row(std::span<const std::string> text, std::span<const std::string> words);

// The sentences of a prompt's own text, each as its words: split at line
// ends and at ".", "!", "?", ":" or "…" before white space, without the chat
// template's markers ("<|eot_id|>") and without the texts it puts in double
// quotes, which it offers as answers (see offered_answers).
std::vector<Words> prompt_sentences(std::string_view prompt);
// The texts a prompt puts in double quotes ("Not enough content to
// summarize."), each as its words: answers the model is told to give.
std::vector<Words> offered_answers(std::string_view prompt);

// The checks a summary's answer meets before it is kept.
class SummaryChecks {
 public:
  // `prompts`: each prompt the summary's road asks, built over no text, so
  // that only its instructions are left. `transcript`: the meeting, whose
  // words copied out are no summary; empty when a copy is no fault (a
  // template may ask for the meeting's own words, an action item is
  // often one of its sentences).
  SummaryChecks(std::span<const std::string> prompts, std::string_view transcript);

  // Why `answer` is no summary, in a few words for the log: it holds a
  // sentence of the prompts' instructions (not one they offer as an
  // answer, not a heading), a third of its sentences repeat one before
  // them (a numbering or a speaker's label aside), or more than half of
  // its words are the transcript's, copied in runs longer than two spoken
  // sentences. None when it is a summary; a blank answer is its caller's
  // to refuse.
  std::optional<std::string_view> fault(std::string_view answer) const;

 private:
  std::vector<Words> instructions_;
  std::vector<Words> offered_;
  std::unordered_set<std::uint64_t> transcript_runs_;
};

}  // namespace ql::summaries
