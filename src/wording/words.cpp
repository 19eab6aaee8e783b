/*
 * Cuts UTF-8 text into lower-cased words and looks for one word list inside another.
 * comparison_words decodes one code point at a time into a pending word, and end_word moves that
 * word to the list at a separator or at the end of the text. The search compares whole words for
 * equality, so both lists have to be cut by the same rules.
 */
#include "wording/words.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ql::wording {

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_apostrophe(char32_t c) { return c == '\'' || c == U'\u2019'; }
// Letters of other scripts join words; punctuation outside ASCII (Latin-1's
// signs, the general punctuation block with its dashes, quotes and "…",
// arrows and symbols, CJK punctuation) splits them.
bool is_word_letter(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  return c != 0xFFFD && c != 0xFEFF;
}

void end_word(Words& out, std::string& word, bool ascii) {
  while (!word.empty() && word.back() == '\'') word.pop_back();
  // A word of ASCII alone was lower-cased letter by letter on the way in; only the others need
  // Unicode lowering.
  if (!word.empty()) out.push_back(ascii ? std::move(word) : text::unicode_lower(word));
  word.clear();
}

}  // namespace

Words comparison_words(std::string_view text) {
  Words out;
  std::string word;
  bool ascii = true;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text::decode_utf8(text, i);
    // A leading apostrophe falls through to the last branch and is dropped: "'tis" gives "tis".
    if (is_apostrophe(c) && !word.empty()) {
      word += '\'';
    } else if (is_word_letter(c)) {
      if (c >= 'A' && c <= 'Z') {
        word += static_cast<char>(c - 'A' + 'a');
      } else {
        if (c >= 0x80) ascii = false;
        text::append_utf8(word, c);
      }
    } else {
      end_word(out, word, ascii);
      ascii = true;
    }
  }
  end_word(out, word, ascii);
  return out;
}

bool says_in_a_row(std::span<const std::string> text, std::span<const std::string> words) {
  // std::search finds an empty pattern at once, so without this test no words would count as
  // found.
  if (words.empty() || words.size() > text.size()) return false;
  return std::search(text.begin(), text.end(), words.begin(), words.end()) != text.end();
}

}  // namespace ql::wording
