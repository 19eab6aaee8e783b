#pragma once
// Minimal UTF-8 stepping for the storage layer's text rules (white-space
// trimming, folder-name slugs, lossy path text).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ql::recordings::utf8 {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;  // bytes consumed; 1 for an invalid byte
  bool valid = false;
};

// Decodes the code point starting at `pos` (pos < text.size()). An invalid
// or truncated sequence yields valid = false and length 1.
CodePoint decode(std::string_view text, std::size_t pos);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace ql::recordings::utf8
