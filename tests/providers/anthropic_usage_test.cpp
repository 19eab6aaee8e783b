// The token usage of the Anthropic messages stream, read from its "usage"
// member.

#include <gtest/gtest.h>

#include "providers/anthropic_wire.hpp"

namespace ql::providers::test {
namespace {

using nlohmann::json;

TEST(AnthropicUsage, ReaderTable) {
  struct Case {
    json value;
    std::optional<AnthropicUsage> ok;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {json{{"input_tokens", 12}, {"output_tokens", 0}}, AnthropicUsage{12, 0}, ""},
           {json{{"input_tokens", 4294967295u}, {"output_tokens", 1}, {"cache_read_input_tokens", "x"}},
            AnthropicUsage{4294967295u, 1}, ""},
           {json::array({3, 4}), AnthropicUsage{3, 4}, ""},
           {json{{"input_tokens", -1}, {"output_tokens", 1}}, std::nullopt, "invalid value: integer `-1`, expected u32"},
           {json{{"input_tokens", 4294967296ull}, {"output_tokens", 1}}, std::nullopt,
            "invalid value: integer `4294967296`, expected u32"},
           {json{{"input_tokens", 1.5}, {"output_tokens", 1}}, std::nullopt,
            "invalid type: floating point `1.5`, expected u32"},
           {json{{"Input_tokens", 1}, {"output_tokens", 1}}, std::nullopt, "missing field `input_tokens`"},
           {json{{"input_tokens", 1}}, std::nullopt, "missing field `output_tokens`"},
           {json::array({1, 2, 3}), std::nullopt, "invalid length 3, expected fewer elements in array"},
           {json::array({1}), std::nullopt, "invalid length 1, expected struct Usage with 2 elements"},
           {json("usage"), std::nullopt, "invalid type: string \"usage\", expected struct Usage"},
       }) {
    auto r = read_anthropic_usage(c.value);
    if (c.ok) {
      ASSERT_TRUE(r) << c.value.dump() << ": " << r.error().message;
      EXPECT_EQ(*r, *c.ok);
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error().message, c.error) << c.value.dump();
    }
  }
}

}  // namespace
}  // namespace ql::providers::test
