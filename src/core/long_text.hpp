#pragma once
// The one bound on a text the program writes about something it was given:
// a log line, an error's text, a value an event echoes back. An argument
// from outside may be megabytes long; every copy of it in a line, an error
// or an event would otherwise be kept whole, once per window it reaches.

#include <cstddef>
#include <string>

namespace ql::log {

// A text past this is cut at a character boundary and ends with
// "… [<n> bytes cut]".
inline constexpr std::size_t kMaxLineBytes = 16 * 1024;

// `line` cut to kMaxLineBytes as described there; shorter texts unchanged.
void cut_long_line(std::string& line);

}  // namespace ql::log
