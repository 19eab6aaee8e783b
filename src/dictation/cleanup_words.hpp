#pragma once
// The words of a dictation and of a model's clean-up of it, as the
// clean-up's repairs and checks (cleanup_reply_checks.hpp) compare them:
// the grammar words and fillers a clean-up moves, a word's parts ("don't":
// "do" and "not"), its short and long forms ("kilos": "kilograms"), and a
// text's sentences and lines. Internal to those functions; pure.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ql::dictation::cleanup {

// A clean-up may bring in, and leave out, one word beyond the short
// grammar words for every this many words dictated, and one more besides
// (a misheard word put right, a false start dropped): a short dictation
// pasted with two words the user never said, or without two they said,
// is not their dictation ("please send the report" pasted as "the report
// was delivered").
inline constexpr std::size_t kWordsPerFreeChange = 20;

bool is_ascii_alnum(char c);
bool is_terminator(char c);
std::string ascii_lower(std::string_view text);
bool contains(std::span<const std::string_view> list, std::string_view word);

// The text's words as compared (wording::comparison_words).
std::vector<std::string> normalized_words(std::string_view text);
// Whether the dictation says `word` (lower case), or its possessive.
bool dictation_has_word(std::string_view dictation, std::string_view word);

// Sentences that end after a terminator followed by white space or the end
// of the text (the white-space character after it dropped), trimmed, empty
// ones left out.
std::vector<std::string_view> paragraph_sentences(std::string_view text);
// Sentences split right after every terminator, whatever follows,
// trimmed, empty ones left out.
std::vector<std::string_view> chunk_sentences(std::string_view text);
// The text's non-blank lines, trimmed.
std::vector<std::string_view> nonblank_lines(std::string_view text);

// Words a clean-up may add where it repairs the grammar ("the", "is",
// "to"), or brings in as it writes "going to" for "gonna".
bool is_function_word(std::string_view word);
// The grammar words of up to three letters ("the", "is", "to", "can"): a
// clean-up moves them as it repairs the grammar, so they are never counted
// as brought in or left out.
bool is_short_function_word(std::string_view word);
// Words a clean-up takes out without losing what was said: fillers and
// the spoken commands "new line" and "new paragraph".
bool is_filler(std::string_view word);
// A word of a number or an amount ("twelve", "4", "5th", "percent"),
// which the comparison of the numbers said answers for; "mp3" is a word.
bool is_number_like(std::string_view word);

// A word's parts as a clean-up may write them: a contraction as its two
// words ("don't": "do" and "not", "we're": "we" and "are", "cannot": "can"
// and "not", "let's": "let" and "us"), "nobody" as "no one", a spoken form written out ("gonna": "going" and "to"). Empty
// for a plain word.
std::vector<std::string> word_parts(std::string_view word);
// The words with each one's parts in its place.
std::vector<std::string> expanded_words(const std::vector<std::string>& words);
// The word without its apostrophes ("let's": "lets").
std::string without_apostrophes(std::string_view word);
// The dictated words with each one's parts in its place, a word said
// without its apostrophe read as the candidate writes it ("im" as "i'm":
// "i" and "am"; "its" as "it's"), so that the two texts' grammar words can
// be counted alike.
std::vector<std::string> expanded_as_written(const std::vector<std::string>& spoken,
                                             const std::vector<std::string>& written);
// The other forms of a word that say the same ("kilos": "kilograms",
// "kilo", "kg"; "nope": "no"); empty for most words. A month's or a
// weekday's forms are the date's (wording::date_forms).
std::span<const std::string_view> kin_forms(std::string_view word);

// A text's words with their parts and kin forms (and the letters of a
// short word, which a clean-up may write one by one: "p.m."), for asking
// whether a word or its parts are among them.
struct WordSet {
  std::unordered_set<std::string> words;

  explicit WordSet(const std::vector<std::string>& text);
  // The word itself or one of its kin, or without its apostrophe ("let's"
  // for "lets"), or every part of it ("don't" for "do not"), or for a
  // possessive ("Margaret's") its name.
  bool holds(const std::string& word) const;
};

}  // namespace ql::dictation::cleanup
