#pragma once
// JSON text from outside the process (a page, a peer, a socket, a reply),
// parsed into nlohmann's value trees only when its arrays and objects nest
// no deeper than the codec's own bound. nlohmann parses deep text without
// trouble, but copying, converting, comparing or dumping the tree recurses
// once per level: a 100,000-deep array ends the program. The depth is
// counted on the text, so a refused text never becomes a tree at all.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/nlohmann.hpp"

namespace ql::json {

// The deepest nesting of arrays and objects any reader here accepts: the
// same bound as the codec's reader (parse(), read<T>()).
inline constexpr std::size_t kMaxNesting = 127;

// True when `text` opens more than `limit` arrays or objects inside one
// another (brackets inside strings do not count). Reads the text once; it
// need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit = kMaxNesting);

// nlohmann's parse of `text`, or nullopt when it is not one JSON value
// (white space around it allowed) or nests deeper than kMaxNesting.
std::optional<nlohmann::json> parse_outside(std::string_view text);
// The same, keeping the members of every object in the order sent.
std::optional<nlohmann::ordered_json> parse_outside_ordered(std::string_view text);

}  // namespace ql::json
