#pragma once
// The checks that tell a clean-up which changes what the user said from
// one that keeps it, word by word: a negative, a number, a date, the
// request, a question, a word replaced, dropped, brought in or said again.
// Internal to cleanup_reply_refusal (cleanup_reply_checks.hpp); pure.

#include <cstddef>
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

// A written word the dictation did not say that counts as brought in: not
// a short grammar word, nor a number (changes_a_number compares those).
bool brought_in(const std::string& word, const WordSet& spoken);

// Whether the candidate brings in more words the dictation never said
// than a clean-up does.
bool brings_in_words(const ComparedTexts& t);
// Whether the candidate's numbers are other than the dictation's.
bool changes_a_number(const ComparedTexts& t);
// Whether the candidate's months and weekdays are other than the dictation's.
bool changes_a_date(const ComparedTexts& t);
// Whether the candidate speaks of the request's own world ("the user").
bool speaks_of_the_request(const ComparedTexts& t);
// Whether a way of saying no is brought in or left out.
bool turns_a_negation(const ComparedTexts& t);
// Whether the "please" or the verb of a request is left out.
bool loses_the_request(const ComparedTexts& t);
// Whether a dictated question is no longer asked.
bool loses_a_question(const ComparedTexts& t);
// Whether more dictated words are left out than a clean-up drops.
bool drops_what_was_said(const ComparedTexts& t);
// Whether a dictated word is replaced by another word.
bool replaces_a_word(const ComparedTexts& t);
// Whether a run of words is said more often than the dictation says it.
bool says_words_twice(const ComparedTexts& t);

}  // namespace ql::dictation::cleanup
