#pragma once
// UUIDs: parsing of the usual spellings, canonical lower-case output.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::json {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Accepts 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in
  // braces, or "urn:uuid:" followed by it; hex digits in either case.
  static Result<Uuid> parse(std::string_view text);
  // Lower-case hyphenated: "67e55044-10b1-426f-9247-bb680e5fe0c8".
  std::string to_string() const;
  bool is_nil() const;
  auto operator<=>(const Uuid&) const = default;
};

// The canonical form of `text`, or the parse error.
Result<std::string> canonical_uuid(std::string_view text);

}  // namespace ql::json
