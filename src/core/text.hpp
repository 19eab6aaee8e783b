#pragma once
// Text helpers over UTF-8, for every folder: Unicode White_Space trimming,
// full Unicode lower- and upper-casing, cutting a text to a number of
// Unicode scalar values, decoding and checking UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ql::text {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
bool is_blank(std::string_view text);
// The words of `text`: the runs between runs of white space.
std::vector<std::string_view> white_space_words(std::string_view text);

// Full Unicode lower-casing, the same in every locale.
std::string unicode_lower(std::string_view text);
// Full Unicode upper-casing, the same in every locale ("ß" gives "SS").
std::string unicode_upper(std::string_view text);

// The number of scalar values (a malformed byte counts as one).
std::size_t scalar_count(std::string_view text);
// The first `max_scalars` scalar values of `text` (never splits one).
std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars);
// At most `max_bytes` of `text`, cut back to the start of the character the
// limit falls in (a valid text stays valid).
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Decodes one scalar at `i`, advancing `i`; a malformed byte gives U+FFFD
// and advances by one.
char32_t decode_utf8(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// `bytes` as text: each malformed byte becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Equal after lower-casing the ASCII letters A-Z only.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace ql::text
