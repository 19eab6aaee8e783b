// Outside JSON text: refused past the codec's nesting bound before it
// becomes a tree, counted on the text itself.

#include <gtest/gtest.h>

#include <string>

#include "json/codec.hpp"
#include "json/outside.hpp"

namespace ql::json {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(OutsideJson, NestingIsCountedOnTheTextOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    bool deeper;
  } cases[] = {
      {"flat", R"({"a":1,"b":[1,2]})", 2, false},
      {"at the limit", R"({"a":[{"b":[]}]})", 4, false},
      {"past the limit", R"({"a":[{"b":[]}]})", 3, true},
      {"brackets inside a string", R"(["[[[[{{{{"])", 1, false},
      {"escaped quote keeps the string open", R"(["\"[[[["])", 1, false},
      {"escaped backslash ends the string", R"(["\\",[[]]])", 2, true},
      {"closing without opening", "]]]]][[", 2, false},
      {"not JSON at all", "[[[x", 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(nests_deeper_than(c.text, c.limit), c.deeper) << c.name;
}

// The same bound as the codec's reader: what one accepts, so does the other.
TEST(OutsideJson, BoundMatchesTheCodecsReader) {
  const auto deepest = nested_arrays(kMaxNesting);
  const auto one_more = nested_arrays(kMaxNesting + 1);
  EXPECT_TRUE(parse(deepest));
  EXPECT_TRUE(parse_outside(deepest));
  EXPECT_TRUE(parse_outside_ordered(deepest));
  auto refused = parse(one_more);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("recursion limit exceeded"), std::string::npos);
  EXPECT_FALSE(parse_outside(one_more));
  EXPECT_FALSE(parse_outside_ordered(one_more));
}

// The probe that ended the program: a 100,000-deep event record, and a
// million-deep command body. Refused without building a tree.
TEST(OutsideJson, VeryDeepTextIsRefused) {
  for (std::size_t depth : {100'000u, 1'000'000u}) {
    std::string text = R"({"emit":"x","payload":)" + nested_arrays(depth) + "}";
    EXPECT_FALSE(parse_outside(text)) << depth;
    EXPECT_FALSE(parse_outside_ordered(text)) << depth;
  }
}

TEST(OutsideJson, ParsesOneValueAndKeepsOrderWhenAsked) {
  auto ordered = parse_outside_ordered(R"( {"z":1,"a":{"y":2,"b":3}} )");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":{"y":2,"b":3}})");
  auto sorted = parse_outside(R"({"z":1,"a":2})");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->dump(), R"({"a":2,"z":1})");
  for (const char* bad : {"", "{", "[1,]", "1 2", R"({"a":1}x)"}) EXPECT_FALSE(parse_outside(bad)) << bad;
}

}  // namespace
}  // namespace ql::json
