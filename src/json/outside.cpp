/*
 * Both parse functions go through one template that measures nesting on the raw text and hands it
 * to nlohmann only within the bound, so a refusal and a syntax error both come back as nullopt.
 */
#include "json/outside.hpp"

namespace ql::json {

// With limit 1, "[[1]]" reaches depth 2 at the second bracket and returns true without reading on.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closer at depth 0 is ignored, since the unsigned count would wrap around.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

namespace {

template <class Json>
std::optional<Json> parse_outside_as(std::string_view text) {
  if (nests_deeper_than(text)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows only as a discarded value.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<nlohmann::json> parse_outside(std::string_view text) { return parse_outside_as<nlohmann::json>(text); }

std::optional<nlohmann::ordered_json> parse_outside_ordered(std::string_view text) {
  return parse_outside_as<nlohmann::ordered_json>(text);
}

}  // namespace ql::json
