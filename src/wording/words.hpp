#pragma once
// The words a text is compared by, when a small model's text is checked
// against the text it was written from: both sides are cut the same way,
// so that punctuation, case and typographic quotes never make two words
// differ. Pure functions; safe from any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ql::wording {

using Words = std::vector<std::string>;

// The words of `text` as they are compared: runs of ASCII letters and
// digits, apostrophes inside them, and letters outside ASCII, lower-cased
// (Unicode's full mapping). Punctuation, dashes, the typographic quotes
// and dots split words ("3-5" gives "3" and "5", "follow-up" gives
// "follow" and "up"); "’" is an apostrophe, kept as "'" ("don’t" gives
// "don't"); an apostrophe at a word's end goes ("the teams'" gives
// "teams").
Words comparison_words(std::string_view text);

// Whether `words` (not empty) stand in a row, in their order, in `text`.
bool says_in_a_row(std::span<const std::string> text, std::span<const std::string> words);

}  // namespace ql::wording
