#pragma once
// Small text helpers of the recording records: white space as Unicode
// defines it (ASCII spaces and controls, NEL, NO-BREAK SPACE, the general
// punctuation spaces, IDEOGRAPHIC SPACE, ...), on UTF-8 text.

#include <string_view>

namespace ql::audio {

// `text` without leading and trailing white space.
std::string_view trim_whitespace(std::string_view text);
// True when `text` is empty or only white space.
bool is_blank(std::string_view text);

}  // namespace ql::audio
