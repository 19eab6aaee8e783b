#pragma once
// The standard reason phrases of HTTP status codes, as one fixed table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql::net {

inline constexpr std::string_view kUnknownStatusPhrase = "<unknown status code>";

// The standard phrase of `code` ("Not Found" for 404), or nullopt for a code
// the table does not hold.
std::optional<std::string_view> canonical_reason(std::uint16_t code);

// The status as its number, one space and its phrase: "422 Unprocessable
// Entity"; "599 <unknown status code>" for a code without one.
std::string status_text(std::uint16_t code);

}  // namespace ql::net
