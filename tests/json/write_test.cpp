// Writers: declaration order, absent values, float forms, escaping, indent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/codec.hpp"
#include "json/write.hpp"
#include "records.hpp"

namespace ql::json::test {
namespace {

// Pins the exact text the writers produce for records, JSON trees, floats, strings and timestamps.
// Row gathers the field kinds that differ in writing: an optional kept as null, an optional left
// out when empty, a list of enum values and a float. Several tests then read the text back, so the
// output is checked both as exact bytes and as something the readers accept.
struct Row {
  std::string name;
  std::optional<std::string> note;
  std::optional<std::int64_t> size;
  std::vector<Form> forms;
  double score = 0;
};
inline auto json_declaration(std::type_identity<Row>) {
  using namespace decl;
  return record<Row>("Row", field("name", &Row::name), field("note", &Row::note),
                     field("size", &Row::size, omit_when_none), field("forms", &Row::forms),
                     field("score", &Row::score));
}

TEST(JsonWrite, FloatsInShortestRoundTripForm) {
  // Plain digits are used up to 1e15 and down to 0.00001; 1e16 and 1e-6 already switch to an
  // exponent. Whole values in plain form keep a ".0" so they still read as floats, and negative
  // zero keeps its sign. JSON has no infinity or NaN, so both become null.
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e21, "1e21"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text) << text;
  // Every written float reads back as the same value.
  for (double v : {0.1, 1.0 / 3, 2.0 / 3e10, 6.02214076e23, 4.9406564584124654e-324}) {
    auto back = parse(format_float(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<double>(), v);
  }
}

TEST(JsonWrite, RecordsInDeclarationOrder) {
  Row r{"a\"b", std::nullopt, std::nullopt, {Form::both, Form::utterance}, 2};
  // Both optionals are empty, yet note appears as null and size is missing: only size is declared
  // with omit_when_none.
  EXPECT_EQ(write(r), R"({"name":"a\"b","note":null,"forms":["both","utterance"],"score":2.0})");
  r.size = 5;
  r.note = "x";
  // Once set, size takes its declared place between note and forms, whatever the order of
  // assignment.
  EXPECT_EQ(write(r), R"({"name":"a\"b","note":"x","size":5,"forms":["both","utterance"],"score":2.0})");
  EXPECT_EQ(write_pretty(r),
            "{\n  \"name\": \"a\\\"b\",\n  \"note\": \"x\",\n  \"size\": 5,\n  \"forms\": [\n    \"both\",\n"
            "    \"utterance\"\n  ],\n  \"score\": 2.0\n}");
  auto back = read<Row>(write(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->forms.size(), 2u);
}

TEST(JsonWrite, ValueTreesSortedCompactAndIndented) {
  // nlohmann::json keeps its keys sorted, so the order of this initialiser is lost. ordered_json
  // below keeps insertion order, which is why z stays ahead of a there.
  nlohmann::json v = {{"b", 1}, {"a", {{"z", nullptr}, {"y", nlohmann::json::array()}}}, {"c", nlohmann::json::object()}};
  EXPECT_EQ(write_value(v), R"({"a":{"y":[],"z":null},"b":1,"c":{}})");
  // Empty arrays and objects stay on one line in the indented form too.
  EXPECT_EQ(write_value_pretty(v), "{\n  \"a\": {\n    \"y\": [],\n    \"z\": null\n  },\n  \"b\": 1,\n  \"c\": {}\n}");
  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write_value(o), R"({"z":1,"a":null})");
}

TEST(JsonWrite, StringEscapes) {
  std::string out;
  append_quoted(out, std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 16));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
}

// A text that is not UTF-8 (a file name, a peer's reply) still gives JSON
// that reads back: each malformed byte becomes U+FFFD, well-formed
// characters (a real U+FFFD among them) stay as they are.
TEST(JsonWrite, MalformedUtf8IsWrittenAsReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // One replacement is written per byte, not per broken sequence: the three bytes of the surrogate
  // give three, and the four past the limit give four before the x.
  const Case cases[] = {
      {"%\xff", "%\uFFFD"},
      {"a\xc3", "a\uFFFD"},                             // cut short at the end
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},             // surrogate
      {"\xf4\x90\x80\x80x", "\uFFFD\uFFFD\uFFFD\uFFFDx"},  // past U+10FFFF
      {"\xef\xbf\xbd \xf0\x9f\x8e\x99 \xc3\xa9", "\uFFFD \U0001F399 \u00e9"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_quoted(out, c.in);
    nlohmann::json back;
    // The parser throws on invalid UTF-8, so a malformed byte left in the output would fail here.
    ASSERT_NO_THROW(back = nlohmann::json::parse(out)) << out;
    EXPECT_EQ(back.get<std::string>(), c.out) << out;
  }
}

TEST(JsonWrite, TimestampsAsRfc3339) {
  struct Stamp {
    SystemTime at;
  };
  (void)sizeof(Stamp);
  SystemTime t = SystemTime(std::chrono::seconds(1714557600)) + std::chrono::milliseconds(500);
  EXPECT_EQ(write(t), "\"2024-05-01T10:00:00.500Z\"");
  // Noon at an offset of +02:00 is 10:00 UTC, so this is the same instant as t, and .5 means the
  // same as .500.
  auto back = read<SystemTime>("\"2024-05-01T12:00:00.5+02:00\"");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  auto bad = read<SystemTime>("\"2024-05-01\"");
  ASSERT_FALSE(bad);
  // Column 12 is the closing quote: the date is complete there but the time is missing.
  EXPECT_EQ(bad.error().message, "premature end of input at line 1 column 12");
}

}  // namespace
}  // namespace ql::json::test
