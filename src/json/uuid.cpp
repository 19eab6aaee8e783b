// UUID spellings accepted from users and peers; one canonical output.

#include "json/uuid.hpp"

#include <fmt/format.h>

namespace ql::json {
namespace {
// Gives the digit's value, 0 to 15, or -1 for a character that is no hex digit; Uuid::parse tests
// for the negative before it uses the value.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the whole input and an index into it, so the message counts from the start of the text,
// prefix included, and from one: a bad first digit after "urn:uuid:" has index 9 and is reported
// at 10.
Result<Uuid> invalid_char(std::string_view full, std::size_t at) {
  return fail(fmt::format(
      "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `{}` at {}",
      full[at], at + 1));
}
}  // namespace

Result<Uuid> Uuid::parse(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  if (body.starts_with("urn:uuid:")) {
    body.remove_prefix(9);
    offset = 9;
  } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
    offset = 1;
  }
  Uuid u;
  if (body.find('-') == std::string_view::npos) {
    for (std::size_t i = 0; i < body.size(); ++i)
      if (hex(body[i]) < 0) return invalid_char(text, offset + i);
    // Checked after the characters, so a bad character is reported ahead of a wrong length; empty
    // text has no characters to refuse and fails here with length 0.
    if (body.size() != 32)
      return fail(fmt::format("invalid length: expected length 32 for simple format, found {}", body.size()));
    for (std::size_t i = 0; i < 16; ++i)
      u.bytes[i] = static_cast<std::uint8_t>(hex(body[2 * i]) * 16 + hex(body[2 * i + 1]));
    return u;
  }
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t group = 0, in_group = 0, byte = 0;
  int high = -1;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '-') {
      if (group < 5 && in_group != kGroups[group])
        return fail(fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                kGroups[group], in_group));
      ++group;
      in_group = 0;
      continue;
    }
    int h = hex(c);
    if (h < 0) return invalid_char(text, offset + i);
    ++in_group;
    // Surplus digits are counted for the error message but not stored. At most 32 digits get
    // through, which keeps byte within the array, and since each group length is even, high is -1
    // again when a group is complete.
    if (group >= 5 || in_group > kGroups[group]) continue;
    if (high < 0) {
      high = h;
    } else {
      u.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + h);
      high = -1;
    }
  }
  // group counts hyphens, so five groups leave it at 4.
  if (group != 4) return fail(fmt::format("invalid group count: expected 5, found {}", group + 1));
  if (in_group != kGroups[4])
    return fail(fmt::format("invalid group length in group 4: expected 12, found {}", in_group));
  return u;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b) return false;
  return true;
}

Result<std::string> canonical_uuid(std::string_view text) {
  auto u = Uuid::parse(text);
  if (!u) return fail(u.error().message);
  return u->to_string();
}

}  // namespace ql::json
