#pragma once
// What a text says of its matter, apart from how it is said: a model's
// answer may be written in words of its own about the answer itself ("Please
// provide the key points in bullet form") and hold nothing of the text it
// was asked about. The words that carry matter are told apart from the
// grammar words and the courtesies around them, and compared by their stem
// ("planning" and "plan", "bugs" and "bug"). Pure functions; safe from any
// thread.

#include <string>
#include <string_view>

#include "wording/words.hpp"

namespace ql::wording {

// The stem `word` (one of comparison_words') is compared by: its plural,
// "-ing" and "-ed" endings, possessive and final "e" taken off, a doubled
// last consonant made single ("planning", "planned", "plans" and "plan" are
// "plan"; "hiring" and "hire" are "hir"). A rough English stemmer: two
// forms of one word meet, a few unrelated words may too.
std::string word_stem(std::string_view word);

// Whether `word` (lower case) is a grammar word that says nothing of a
// text's matter ("the", "is", "we", "about", "will", "i've") or a greeting
// or courtesy ("good", "morning", "hello", "thanks", "okay").
bool is_function_word(std::string_view word);

// Whether `word` (one of comparison_words') is written in a script that
// does not part its words with spaces or does not stem as English does
// (a letter outside ASCII), and two of its letters in a row stand in
// `text` (comparison words joined by spaces): "予算会議" in a meeting
// that said "予算" elsewhere. The words of such a script cannot be told
// apart by spaces, so a piece of one stands for it.
bool piece_stands_in(std::string_view word, std::string_view text);

// `text` without the speakers' labels a transcript writes: "[Speaker 1]",
// "[Alice]" (a bracket of up to 40 bytes) and "Speaker 2:" wherever they
// stand.
std::string without_speaker_labels(std::string_view text);

}  // namespace ql::wording
