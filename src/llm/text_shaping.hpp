#pragma once
// Shaping transcript text for prompts: its most recent part, and chunks of
// it cut at line ends. Lengths count bytes of UTF-8. Pure functions: no
// state, no failure, safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ql::llm {

// The end of `text`, at most `max_bytes` long, begun cleanly: the text
// itself when it is short enough; else the last `max_bytes` bytes (moved
// forward to the next character when the cut falls inside one), then, when
// its first line feed lies within its first 200 bytes, what follows that
// line feed; else, when its first space lies within its first 100 bytes,
// what follows that space. A view into `text`: nothing is copied.
std::string_view take_text_tail(std::string_view text, std::size_t max_bytes);

// `text` cut into chunks of at most `max_bytes` at line ends: the text
// itself as the one chunk when it is short enough; else its lines (a
// carriage return before a line feed goes with it) joined by single line
// feeds into chunks, each closed before the line that would make it too
// long. A line longer than `max_bytes` is cut into pieces first, each at
// its last space within the bound (the spaces at the cut dropped), or at a
// character boundary when the bound holds no space; an empty line at the
// start of a chunk is dropped. Every chunk is at most `max_bytes` long
// (a single character longer than the bound excepted).
std::vector<std::string> split_transcript_into_chunks(std::string_view text, std::size_t max_bytes);

// Whether `text` holds `needle` anywhere.
inline bool contains_text(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace ql::llm
