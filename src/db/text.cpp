#include "db/text.hpp"

#include <unicode/uchar.h>

namespace ql::db {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at `i`, advancing it; kInvalid for a bad sequence
// (which then advances by one byte).
char32_t decode_at(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kInvalid;
  }
  if (i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += len;
  return cp;
}

// Length in bytes of the code point that ends at `end` (exclusive).
std::size_t last_char_start(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  return start;
}

template <class Pred>
std::string_view trim_by(std::string_view s, Pred trimmed) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const char32_t c = decode_at(s, next);
    if (c == kInvalid || !trimmed(c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = last_char_start(s, end);
    std::size_t probe = start;
    const char32_t c = decode_at(s, probe);
    if (c == kInvalid || probe != end || !trimmed(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (decode_at(s, i) == kInvalid) return false;
  }
  return true;
}

std::string_view trim_whitespace(std::string_view s) { return trim_by(s, is_unicode_whitespace); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = decode_at(s, i);
    const bool space = c != kInvalid && is_unicode_whitespace(c);
    if (space) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, at - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = at;
    }
  }
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

std::string_view trim_non_alphanumeric(std::string_view s) {
  return trim_by(s, [](char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return false;
    const auto type = u_charType(cp);
    const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    return !numeric;
  });
}

}  // namespace ql::db
