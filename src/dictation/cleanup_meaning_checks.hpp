#pragma once
// The checks that tell a clean-up which changes what the user said from
// one that keeps it, word by word: a negative, a number, a date, the
// request, a question, a tense, a person, a qualifier, a word replaced,
// dropped, brought in or said again.
// Internal to cleanup_reply_refusal (cleanup_reply_checks.hpp); pure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/cleanup_words.hpp"

namespace ql::dictation::cleanup {

// The texts compared, cut once: `spoken` and `written` are the dictation's
// and the candidate's words (normalized_words), with their word sets.
struct ComparedTexts {
  std::string_view dictation;
  std::string_view candidate;
  const std::vector<std::string>& spoken;
  const std::vector<std::string>& written;
  const WordSet& spoken_set;
  const WordSet& written_set;
};

// The words that show why a check refuses a candidate (the dictation's
// words it lost or changed, or the candidate's own), or none where the
// check finds no fault. The words go to the log at the info level only.
using Finding = std::optional<std::string>;

// A written word the dictation did not say that counts as brought in: not
// a short grammar word, nor a number (changes_a_number compares those).
bool brought_in(const std::string& word, const WordSet& spoken);

// Whether the candidate brings in more words the dictation never said
// than a clean-up does.
Finding brings_in_words(const ComparedTexts& t);
// Whether the candidate's numbers are other than the dictation's.
bool changes_a_number(const ComparedTexts& t);
// Whether the candidate's months and weekdays are other than the dictation's.
Finding changes_a_date(const ComparedTexts& t);
// Whether the candidate speaks of the request's own world ("the user").
Finding speaks_of_the_request(const ComparedTexts& t);
// Whether a way of saying no is brought in or left out.
Finding turns_a_negation(const ComparedTexts& t);
// Whether a verb's tense is changed, or a modal verb brought in ("is" as
// "was", "ship" as "will ship", "can" as "could", "sends" as "sent").
Finding changes_the_tense(const ComparedTexts& t);
// Whether a condition is left out ("if" or "whether" said more often than
// written).
Finding loses_a_condition(const ComparedTexts& t);
// Whether a person is brought in: a subject, an object or an owner the
// dictation does not name ("call the supplier" as "he will call the
// supplier", "the report" as "my report").
Finding brings_in_a_person(const ComparedTexts& t);
// Whether a word that hedges or bounds what was said is brought in
// ("approximately 300 euros" for "300 euros", "probably ready").
Finding brings_in_a_qualifier(const ComparedTexts& t);
// Whether a hedge or a verb of opinion is left out ("I think we should"
// as "we should").
Finding loses_a_qualifier(const ComparedTexts& t);
// Whether the "please" or the verb of a request is left out.
Finding loses_the_request(const ComparedTexts& t);
// Whether a dictated question is no longer asked.
Finding loses_a_question(const ComparedTexts& t);
// Whether more dictated words are left out than a clean-up drops.
Finding drops_what_was_said(const ComparedTexts& t);
// Whether a dictated word is replaced by another word.
Finding replaces_a_word(const ComparedTexts& t);
// Whether a run of words is said more often than the dictation says it.
Finding says_words_twice(const ComparedTexts& t);

}  // namespace ql::dictation::cleanup
