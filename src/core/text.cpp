// Unicode White_Space and scalar counting over UTF-8.

#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ql::text {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Needs i < text.size(). Every call moves i forward, so loops built on it end. A malformed
// sequence yields U+FFFD and moves a single byte, and the next call starts at the byte after: E2
// 82 41 gives U+FFFD, U+FFFD, then 'A'.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  else { ++i; return 0xFFFD; }
  if (i + len > text.size()) { ++i; return 0xFFFD; }
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    // Each continuation byte adds six bits: C3 A9 starts with 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses forms longer than needed, surrogates and values past the Unicode range. C1 81 would
  // otherwise decode to 0x41, a second spelling of 'A'.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Expects a Unicode scalar value and does not check it. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    // A malformed byte decodes to U+FFFD and moves one byte; a real U+FFFD
    // takes three.
    if (decode_utf8(bytes, i) == 0xFFFD && i - at == 1) return false;
  }
  return true;
}

// The reserve is only a first guess, as a malformed byte grows into the three bytes of U+FFFD: 61
// FF becomes 61 EF BF BD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_utf8(bytes, i));
  return out;
}

// The words are views into `text` and live only as long as its bytes. `start` is npos between
// words, so runs of spaces give no empty words: " ab c" yields "ab" (offset 1, length 2) and "c".
std::vector<std::string_view> white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const bool space = is_white_space(decode_utf8(text, i));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // A word that runs to the end of the text has no space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Decoding advances a copy, so i still points at the first non-space character when the loop
    // stops.
    std::size_t next = i;
    if (!is_white_space(decode_utf8(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  // Walk forward, remembering where the last non-space scalar ended.
  std::size_t i = 0, end = 0;
  while (i < text.size()) {
    char32_t c = decode_utf8(text, i);
    // Inner spaces survive because a later non-space moves `end` past them: "a b  " ends at 3.
    // Text of spaces alone leaves `end` at 0.
    if (!is_white_space(c)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_white_space_start(text)); }

bool is_blank(std::string_view text) { return trim_white_space_start(text).empty(); }

// Malformed bytes count one each, in step with what utf8_lossy would put out.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    decode_utf8(text, i);
    ++n;
  }
  return n;
}

// Cuts only where a decode step ended, so a well-formed character is never split; text with fewer
// scalars comes back whole.
std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_scalars && i < text.size(); ++n) decode_utf8(text, i);
  return text.substr(0, i);
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Reading text[end] is in range because the text is longer than max_bytes. For 61 C3 A9 and a
  // limit of 2, text[2] is a continuation byte, so the cut moves back to 1 and leaves "a".
  std::size_t end = max_bytes;
  // Step back over continuation bytes (10xxxxxx) to the start of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules 'I'
  // would not become 'i'.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string unicode_upper(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Upper-casing can change the length ("ß" becomes "SS"), so offsets into the input do not carry
  // over to the result.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Bytes outside A-Z must match exactly, so "É" and "é" differ. The size check comes first because
// the loop indexes both views by the length of `a`.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace ql::text
