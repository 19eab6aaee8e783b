/*
 * Scores a transcript against the spoken words by turning both into plain word lists and counting
 * the edits between them. Text is first flattened into one string in which spaces mark the word
 * breaks, then cut at those spaces, with digit runs spelled out as words on the way. The edit
 * count is a Levenshtein distance over whole words, and the rate divides it by the length of the
 * reference list. Nothing is shared between calls.
 */
#include "word_error_rate.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace ql::test {
namespace {

constexpr const char* kOnes[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                                 "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                                 "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; 0 and 1 stay blank because numbers below 20 come from kOnes.
constexpr const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Needs n below 1000, or kOnes[n / 100] could run past the table. An n of 0 would add "zero", so
// number_words returns before passing an empty remainder.
void below_thousand(std::uint32_t n, std::vector<std::string>& out) {
  if (n >= 100) {
    out.emplace_back(kOnes[n / 100]);
    out.emplace_back("hundred");
    n %= 100;
    if (n == 0) return;
  }
  if (n < 20) {
    out.emplace_back(kOnes[n]);
    return;
  }
  out.emplace_back(kTens[n / 10]);
  if (n % 10) out.emplace_back(kOnes[n % 10]);
}

// Takes n up to 999 999, as n / 1000 must itself be below a thousand. 1250 gives "one thousand two
// hundred fifty", without "and".
void number_words(std::uint32_t n, std::vector<std::string>& out) {
  if (n == 0) {
    out.emplace_back("zero");
    return;
  }
  if (n >= 1000) {
    below_thousand(n / 1000, out);
    out.emplace_back("thousand");
    n %= 1000;
    if (n == 0) return;
  }
  below_thousand(n, out);
}

// Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter does not split its
// word.
bool is_word_char(unsigned char c) { return std::isalnum(c) || c >= 0x80 || c == '\''; }

}  // namespace

std::vector<std::string> scored_words(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '[') {  // a label such as "[Speaker 1]"
      const auto close = text.find(']', i);
      if (close != std::string_view::npos) {
        // The loop's ++i then steps past the bracket. An unclosed "[" falls through and becomes a
        // space.
        i = close;
        flat += ' ';
        continue;
      }
    }
    // Thousands separators: "1,250" is one number.
    if (c == ',' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
      std::size_t digits = 0;
      while (i + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1 + digits]))) ++digits;
      // Exactly three digits must follow: "1,250" joins into 1250, while "1,25" splits into two
      // numbers.
      if (digits == 3) continue;
    }
    if (c == '%') {
      flat += " percent ";
      continue;
    }
    flat += is_word_char(c) ? static_cast<char>(std::tolower(c)) : ' ';
  }
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < flat.size()) {
    while (at < flat.size() && flat[at] == ' ') ++at;
    std::size_t end = at;
    while (end < flat.size() && flat[end] != ' ') ++end;
    if (end > at) {
      std::string word = flat.substr(at, end - at);
      // Quotes around a word are not part of it; "don't" keeps its own.
      while (!word.empty() && word.front() == '\'') word.erase(word.begin());
      while (!word.empty() && word.back() == '\'') word.pop_back();
      // The length test comes before std::stoul, so the value fits number_words; longer digit runs
      // stay as one word of digits.
      if (!word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char d) { return std::isdigit(d); }) &&
          word.size() <= 6) {
        number_words(static_cast<std::uint32_t>(std::stoul(word)), words);
      } else if (!word.empty()) {
        words.push_back(std::move(word));
      }
    }
    at = end;
  }
  return words;
}

double WordErrors::rate() const {
  // Avoids dividing by zero. With a non-empty reference the rate can still exceed 1, when many
  // extra words were heard.
  if (reference_words == 0) return edits == 0 ? 0.0 : 1.0;
  return static_cast<double>(edits) / static_cast<double>(reference_words);
}

WordErrors word_errors(std::string_view reference, std::string_view heard) {
  const auto ref = scored_words(reference);
  const auto hyp = scored_words(heard);
  // Two rows stand in for the full table: row[j] is the distance from the first i - 1 reference
  // words to the first j heard words, and next is the same for i.
  std::vector<std::size_t> row(hyp.size() + 1), next(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t substitute = row[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
      next[j] = std::min({substitute, row[j] + 1, next[j - 1] + 1});
    }
    std::swap(row, next);
  }
  // After the last swap the finished row is in `row`; with an empty reference it is still the
  // starting row, so the edits equal the heard words.
  return WordErrors{row[hyp.size()], ref.size()};
}

}  // namespace ql::test
