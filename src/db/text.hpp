#pragma once
// Text helpers with Unicode rules for the database layer: splitting at
// white space, letters and digits, lower-casing, UTF-8 checks. White space
// itself (the Unicode White_Space property, trimming) and UTF-8 decoding are
// the ones of core/text.hpp.

#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace ql::db {

// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Full Unicode lower-casing (locale independent).
using text::unicode_lower;
// Characters that are neither alphabetic nor numeric trimmed from both ends.
std::string_view trim_non_alphanumeric(std::string_view s);
using text::equals_ignore_ascii_case;

}  // namespace ql::db
