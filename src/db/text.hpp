#pragma once
// Text helpers with Unicode rules: white space (the Unicode White_Space
// property), letters and digits, lower-casing, UTF-8 checks.

#include <string>
#include <string_view>
#include <vector>

#include "json/text.hpp"

namespace ql::db {

bool is_unicode_whitespace(char32_t c);
bool is_valid_utf8(std::string_view s);
// White space trimmed from both ends.
std::string_view trim_whitespace(std::string_view s);
// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Full Unicode lower-casing (locale independent).
using json::unicode_lower;
// Characters that are neither alphabetic nor numeric trimmed from both ends.
std::string_view trim_non_alphanumeric(std::string_view s);
using json::equals_ignore_ascii_case;

}  // namespace ql::db
