#pragma once
// What tells a small model's answer apart from a summary, by its words: a
// line of the prompt written back, the same sentence over and over (more
// often than the meeting says it), the transcript copied out, a number or
// a date the meeting never had. Pure functions of their inputs; a built
// SummaryChecks is only read, and safe from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "summaries/stated_facts.hpp"
#include "wording/repeated_runs.hpp"
#include "wording/words.hpp"

namespace ql::summaries {

using wording::Words;

// The sentences of a prompt's own text, each as its words: split at line
// ends and at ".", "!", "?", ":" or "…" before white space, without the chat
// template's markers ("<|eot_id|>") and without the texts it puts in double
// quotes, which it offers as answers (see offered_answers).
std::vector<Words> prompt_sentences(std::string_view prompt);
// The texts a prompt puts in double quotes ("Not enough content to
// summarize."), each as its words: answers the model is told to give.
std::vector<Words> offered_answers(std::string_view prompt);

// Why an answer is no summary: the reason, in a few words for the log, and
// what showed it (the sentence, or the number or date with its sentence),
// as the answer wrote it, for the debug log.
struct AnswerFault {
  std::string_view reason;
  std::string evidence;
  bool operator==(const AnswerFault&) const = default;
};

inline constexpr std::string_view kEchoFault = "it repeats the prompt's instructions";
inline constexpr std::string_view kLoopFault = "its sentences repeat";
inline constexpr std::string_view kCopyFault = "it copies the transcript";
inline constexpr std::string_view kUnsaidNumberFault = "it gives a number the meeting did not say";
inline constexpr std::string_view kUnsaidDateFault = "it gives a date the meeting did not say";
inline constexpr std::string_view kNothingOfTheMeetingFault = "it says nothing of the meeting";
inline constexpr std::string_view kQuestionsFault = "it asks questions instead of saying what was said";
inline constexpr std::string_view kGreetingsFault = "its points are greetings, not what was said";

// Whether an answer may hold the transcript's own words at length: a
// template may ask for the meeting's words, an action item is often one
// of its sentences.
enum class Copies { Refused, Allowed };

// The checks a summary's answer meets before it is kept.
class SummaryChecks {
 public:
  // `prompts`: each prompt the summary's road asks, built over no text, so
  // that only its instructions are left. `transcript`: the meeting the
  // summary is of; empty when there is none to compare with (then only
  // the prompts' checks and the answer's own repeats are made).
  SummaryChecks(std::span<const std::string> prompts, std::string_view transcript,
                Copies copies = Copies::Refused);

  // Why `answer` is no summary: it holds a sentence of the prompts'
  // instructions (not one they offer as an answer, not a heading that
  // names less than most of one); it says nothing of the meeting but of
  // summaries (no word of the transcript's matter beside the prompts'
  // words, the words any summary uses and greetings, and half its words
  // are those: an instruction about summaries in words of its own); most
  // of its sentences are questions ("Who found the three bugs?"); two of
  // its points, or a third of them, are greetings or thanks ("Good
  // morning everyone!", "Thank you all and have a good week."); a third
  // of its sentences, or one sentence three times, say again what was said
  // before them (a numbering or a speaker's label aside, a word's form and
  // the numbers in it aside: "We found one bug", "We found two bugs") more
  // often than the transcript says it; it copies the transcript out (the
  // speakers' labels aside: two thirds of its words read on through the
  // transcript past two spoken sentences, a word changed here and there;
  // or sentence by sentence as they stand, more than five sentences or
  // half the meeting; or half its lines are the transcript's lines under
  // their speakers' labels); or it states a number, an amount, a time, a
  // length or a date the transcript does not (compared by value, see
  // first_unsaid_fact). None when it is a summary; a blank answer is its
  // caller's to refuse.
  std::optional<AnswerFault> fault(std::string_view answer) const;

 private:
  std::vector<Words> instructions_;
  std::vector<Words> offered_;
  // The transcript's words without its speakers' labels, and where each
  // run of three of them stands in it.
  Words spoken_;
  std::unordered_map<std::string, std::vector<std::size_t>> spoken_runs_;
  // The stems of the transcript's words of its matter (not the prompts'
  // words, not those any summary uses).
  std::unordered_set<std::string> meeting_stems_;
  // The stems of the words any summary, or the prompts, use.
  std::unordered_set<std::string> summary_stems_;
  // spoken_ joined by spaces, where a piece of a word of a script without
  // spaces is looked for.
  std::string spoken_text_;
  std::optional<StatedFacts> stated_;
  Copies copies_;
};

}  // namespace ql::summaries
