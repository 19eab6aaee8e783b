#pragma once
// Word error rate: how far a transcript is from the words that were spoken,
// as the edits (substitutions, deletions, insertions) that turn the spoken
// words into the transcript's, over the number of spoken words. Both sides
// are normalised first, so that a transcript is not charged for writing what
// was said another way: case, punctuation, hyphens, speaker labels and
// numbers ("42" and "forty-two" are the same two words).

#include <string>
#include <string_view>
#include <vector>

namespace ql::test {

// The words of `text` as scored: lower case, "[...]" labels and punctuation
// dropped, hyphens and slashes between words as spaces, "%" as "percent",
// digits as English number words (up to 999 999; commas between groups are
// one number).
std::vector<std::string> scored_words(std::string_view text);

struct WordErrors {
  std::size_t edits = 0;
  std::size_t reference_words = 0;
  // edits / reference_words; 0 for an empty reference with no words heard.
  double rate() const;
};

// The edit distance between the scored words of `reference` and `heard`.
WordErrors word_errors(std::string_view reference, std::string_view heard);

}  // namespace ql::test
