#include "audio/recording_text.hpp"

#include <cstdint>

namespace ql::audio {

namespace {

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the white space character at the start of `s`, or 0.
std::size_t leading_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_whitespace(b0) ? 1 : 0;
  std::size_t len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;  // no space needs 4 bytes
  if (len == 0 || s.size() < len) return 0;
  char32_t c = len == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  return is_whitespace(c) ? len : 0;
}

// Length in bytes of the white space character at the end of `s`, or 0.
std::size_t trailing_space_length(std::string_view s) {
  // Find where the last character begins: skip back over continuation bytes.
  std::size_t start = s.size();
  for (std::size_t n = 0; start > 0 && n < 4; ++n) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  const auto tail = s.substr(start);
  return leading_space_length(tail) == tail.size() ? tail.size() : 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (auto n = leading_space_length(text)) text.remove_prefix(n);
  while (!text.empty()) {
    const auto n = trailing_space_length(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

}  // namespace ql::audio
