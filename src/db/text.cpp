#include "db/text.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace ql::db {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at `i`, advancing it; kInvalid for a bad sequence
// (which then advances by one byte). The decoder stands a malformed byte in
// as U+FFFD after one byte; a real U+FFFD takes three.
char32_t decode_at(std::string_view s, std::size_t& i) {
  const std::size_t at = i;
  const char32_t c = ql::text::decode_utf8(s, i);
  return c == 0xFFFD && i - at == 1 ? kInvalid : c;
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

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = decode_at(s, i);
    const bool space = c != kInvalid && ql::text::is_white_space(c);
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
