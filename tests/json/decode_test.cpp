// Reading records from text and from value trees: the accepted shapes, the
// presence rules and the exact error texts of both modes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "json/codec.hpp"
#include "records.hpp"

namespace ql::json::test {
namespace {

// Reads straight from text and reduces the result to one comparable string, so errors here keep
// their line and column.
template <class T>
std::string text_outcome(std::string_view text) {
  auto r = read<T>(text);
  return r ? "ok" : r.error().message;
}

// Takes the two-step route, text to tree and then tree to record. The "parse: " prefix tells a
// syntax failure in the first step from a shape failure in the second, which has no position to
// report.
template <class T>
std::string value_outcome(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return "parse: " + tree.error().message;
  auto r = from_value<T>(*tree);
  return r ? "ok" : r.error().message;
}

std::string at(std::size_t column, std::size_t line = 1) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

struct Case {
  std::string text;
  std::string from_text;   // "ok" or the full error
  std::string from_value;  // "ok", the error, or "" for from_text without its position
};

// Runs every input through both routes, so one table pins the two sets of messages side by side.
template <class T>
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome<T>(c.text), c.from_text);
    std::string expected_value = c.from_value;
    if (expected_value.empty()) {
      auto pos = c.from_text.rfind(" at line ");
      expected_value = c.from_text.substr(0, pos);
    }
    EXPECT_EQ(value_outcome<T>(c.text), expected_value);
  }
}

TEST(JsonDecode, ObjectFormPresenceAndOrder) {
  // A missing field is reported at the closing brace, and the first one in declaration order is
  // named, so `{}` complains about last_name. Unknown members are ignored. In array form the text
  // reader stops where the surplus element starts, column 10 for `["b","a","c"]`, while the tree
  // already knows its length and reports 3.
  run_cases<RawPersonName>({
      {R"({"first_name":"a","last_name":"b"})", "ok", "ok"},
      // The tree meets keys in ascending order; the text in document order.
      {R"({"last_name": true, "first_name": 5})", "invalid type: boolean `true`, expected a string" + at(18),
       "invalid type: integer `5`, expected a string"},
      {R"({"first_name": null, "last_name": "x"})", "invalid type: null, expected a string" + at(19), ""},
      {R"({"first_name": "a"})", "missing field `last_name`" + at(19), ""},
      {R"({})", "missing field `last_name`" + at(2), ""},
      // A repeated key: refused in text, the last value in a tree.
      {R"({"first_name":"a","last_name":"b","first_name":"c"})", "duplicate field `first_name`" + at(46), "ok"},
      {R"({"first_name":"a","last_name":"b","extra":{"deep":[1,2,{"x":null}]},"n":-1.5e3})", "ok", "ok"},
      {"5", "invalid type: integer `5`, expected struct RawPersonName" + at(1), ""},
      {"null", "invalid type: null, expected struct RawPersonName" + at(4), ""},
      {R"("x")", "invalid type: string \"x\", expected struct RawPersonName" + at(3), ""},
      {"", "EOF while parsing a value" + at(0), "parse: EOF while parsing a value" + at(0)},
      {"   \n ", "EOF while parsing a value" + at(1, 2), "parse: EOF while parsing a value" + at(1, 2)},
      {R"({"first_name":"a","last_name":"b"} x)", "trailing characters" + at(36),
       "parse: trailing characters" + at(36)},
      {" \t\r\n{\"first_name\":\"a\",\"last_name\":\"b\"}\n ", "ok", "ok"},
      // Array form: element i holds field i.
      {R"(["b","a"])", "ok", "ok"},
      {R"(["b"])", "invalid length 1, expected struct RawPersonName with 2 elements" + at(5), ""},
      {R"(["b","a","c"])", "trailing characters" + at(10), "invalid length 3, expected fewer elements in array"},
      {R"(["b","a",])", "trailing comma" + at(10), "parse: trailing comma" + at(10)},
  });
}

// The tree has already dropped the first value by the time the record is read, so 7 survives. The
// text reader sees both keys and stops just after the second one, at column 14.
TEST(JsonDecode, RepeatedKeyInTreeKeepsLastValue) {
  auto tree = parse(R"({"id": 5, "id": 7})");
  ASSERT_TRUE(tree);
  auto r = from_value<RawIdOnly>(*tree);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 7);
  EXPECT_EQ(text_outcome<RawIdOnly>(R"({"id": 5, "id": 7})"), "duplicate field `id`" + at(14));
}

TEST(JsonDecode, SingleFieldRecord) {
  // The id field is a plain JSON value, so null and objects satisfy it and only absence is an
  // error. The expected text also switches to the singular "1 element" for a record with one
  // field.
  run_cases<RawIdOnly>({
      {"[]", "invalid length 0, expected struct RawIdOnly with 1 element" + at(2), ""},
      {"[5]", "ok", "ok"},
      {"[5, 6]", "trailing characters" + at(5), "invalid length 2, expected fewer elements in array"},
      {R"({"id": null})", "ok", "ok"},
      {R"({"id": {"a": [1]}})", "ok", "ok"},
      {R"({})", "missing field `id`" + at(2), ""},
      {"5", "invalid type: integer `5`, expected struct RawIdOnly" + at(1), ""},
  });
  auto kept = read<RawIdOnly>(R"({"id": "0042"})");
  ASSERT_TRUE(kept);
  // The id stays a string, so its leading zeros are kept.
  EXPECT_EQ(kept->id, "0042");
}

TEST(JsonDecode, KindsAndTheirTypeErrors) {
  // Integers are held as signed or unsigned 64-bit values when they fit. 9223372036854775808 still
  // fits u64, so i64 calls it an invalid value; 18446744073709551616 fits neither and is reported
  // as a floating point type. `-0` is also a float, since an integer can't keep its sign. Scalar
  // errors point at the last byte of the value, column 10 for `{"flag": 1}`, but a list or object
  // is reported just before its opening bracket, column 9 for `{"text": [1]}`. Columns count
  // bytes, so é adds two.
  run_cases<Kinds>({
      {R"({"zzz": [1, {"a": null}], "q": "x"})", "ok", "ok"},
      {R"({"i64": 3.0})", "invalid type: floating point `3.0`, expected i64" + at(11), ""},
      {R"({"i64": 1e3})", "invalid type: floating point `1000.0`, expected i64" + at(11), ""},
      {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64" + at(27), ""},
      {R"({"i64": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64" + at(28), ""},
      {R"({"i64": -9223372036854775808})", "ok", "ok"},
      {R"({"i64": -9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64" + at(28), ""},
      {R"({"i64": -0})", "invalid type: floating point `-0.0`, expected i64" + at(10), ""},
      {R"({"i64": "12"})", "invalid type: string \"12\", expected i64" + at(12), ""},
      {R"({"u64": 18446744073709551615})", "ok", "ok"},
      {R"({"u64": -1})", "invalid value: integer `-1`, expected u64" + at(10), ""},
      {R"({"u32": -1})", "invalid value: integer `-1`, expected u32" + at(10), ""},
      {R"({"u32": 4294967296})", "invalid value: integer `4294967296`, expected u32" + at(18), ""},
      {R"({"u32": 4294967295})", "ok", "ok"},
      {R"({"u32": 1.5})", "invalid type: floating point `1.5`, expected u32" + at(11), ""},
      {R"({"i32": 2147483648})", "invalid value: integer `2147483648`, expected i32" + at(18), ""},
      {R"({"i32": -2147483649})", "invalid value: integer `-2147483649`, expected i32" + at(19), ""},
      {R"({"f64": 1e400})", "number out of range" + at(13), "parse: number out of range" + at(13)},
      {R"({"f64": true})", "invalid type: boolean `true`, expected f64" + at(12), ""},
      {R"({"f64": 1e-400})", "ok", "ok"},
      {R"({"text": 12})", "invalid type: integer `12`, expected a string" + at(11), ""},
      {R"({"text": [1]})", "invalid type: sequence, expected a string" + at(9), ""},
      {R"({"flag": 1})", "invalid type: integer `1`, expected a boolean" + at(10), ""},
      {R"({"flag": "true"})", "invalid type: string \"true\", expected a boolean" + at(15), ""},
      {R"({"items": {}})", "invalid type: map, expected a sequence" + at(10), ""},
      {R"({"items": null})", "invalid type: null, expected a sequence" + at(14), ""},
      {R"({"items": ["a", 2]})", "invalid type: integer `2`, expected a string" + at(17), ""},
      {R"({"folder": 5})", "invalid type: integer `5`, expected struct RawFolder" + at(12), ""},
      {R"({"folder": null})", "ok", "ok"},
      {R"({"folder": {"name": "x"}})", "missing field `id`" + at(24), ""},
      {R"({"archived": null})", "invalid type: null, expected a boolean" + at(17), ""},
      {R"({"mode": null})", "invalid type: null, expected a string" + at(13), ""},
      {R"({"value": {"a": 1, "a": [null]}})", "ok", "ok"},
      {R"({"i64": "a\"b\\c\nd\u0001é"})", R"(invalid type: string "a\"b\\c\nd\u{1}é", expected i64)" + at(28), ""},
  });
}

TEST(JsonDecode, AbsentAndNullFillDefaults) {
  // The second text sets null only on optional fields. items, archived and mode are left out of it
  // because `defaulted` covers an absent key but not a null one.
  for (std::string_view text : {std::string_view("{}"), std::string_view(R"({"text":null,"folder":null,"value":null})")}) {
    auto k = read<Kinds>(text);
    ASSERT_TRUE(k) << k.error().message;
    EXPECT_FALSE(k->text);
    EXPECT_FALSE(k->folder);
    // Null for an optional JSON value gives an empty optional, not an optional holding a JSON
    // null.
    EXPECT_FALSE(k->value);
    EXPECT_TRUE(k->items.empty());
    EXPECT_FALSE(k->archived);
    EXPECT_EQ(k->mode, "audio");
  }
  auto k = read<Kinds>(R"({"f64": 2, "text": "12", "value": null, "u64": 7, "flag": false})");
  ASSERT_TRUE(k);
  // A whole number is accepted for f64, although a float such as 3.0 is refused for an integer
  // field.
  EXPECT_EQ(*k->f64, 2.0);
  EXPECT_EQ(*k->text, "12");
  EXPECT_FALSE(k->value);
  EXPECT_EQ(*k->u64, 7u);
  auto neg_zero = read<Kinds>(R"({"f64": -0})");
  ASSERT_TRUE(neg_zero);
  // The sign of zero must survive reading, and an equality check against 0.0 could not see it
  // lost.
  EXPECT_TRUE(std::signbit(*neg_zero->f64));
  auto required_value = read<Strict>(R"({"count":1,"name":"n","enabled":true,"ids":[],"raw":null})");
  ASSERT_TRUE(required_value);
  // A required JSON value accepts null and stores it, unlike the optional one above. Only a
  // missing key would fail.
  EXPECT_TRUE(required_value->raw.is_null());
}

// A fixed-size array (a colour's three channels) is a tuple: exactly its
// size; a short one names the tuple, a long one fails after the last
// element, as text (trailing content) or as a tree (the element count).
TEST(JsonDecode, TupleOfFixedSize) {
  using Rgb = std::array<std::uint8_t, 3>;
  // A short tuple is reported at its closing bracket, column 8 for `[255, 0]`; a long one where
  // the surplus element starts, column 11 for `[1, 2, 3, 4]`. 256 is one above the u8 maximum, so
  // it is an invalid value and is not wrapped to 0.
  run_cases<Rgb>({
      {"[255, 0, 128]", "ok", "ok"},
      {"[255, 0]", "invalid length 2, expected a tuple of size 3" + at(8), ""},
      {"[]", "invalid length 0, expected a tuple of size 3" + at(2), ""},
      {"[1, 2, 3, 4]", "trailing characters" + at(11), "invalid length 4, expected fewer elements in array"},
      {"[256, 0, 0]", "invalid value: integer `256`, expected u8" + at(4), ""},
      {"[1.5, 0, 0]", "invalid type: floating point `1.5`, expected u8" + at(4), ""},
      {R"("#ff0080")", "invalid type: string \"#ff0080\", expected a tuple of size 3" + at(9), ""},
      {"null", "invalid type: null, expected a tuple of size 3" + at(4), ""},
  });
  EXPECT_EQ(*read<Rgb>("[1,2,3]"), (Rgb{1, 2, 3}));
  EXPECT_EQ(write(Rgb{1, 2, 3}), "[1,2,3]");
}

TEST(JsonDecode, Enumerations) {
  // The hint depends on how many names the enumeration has: one is given alone, two are joined by
  // "or", three come as "one of" a list. Names are case-sensitive, so `Both` is unknown. An object
  // with the name as its key and null as its value is accepted as well. For a number or list the
  // two routes use different wording, so those rows spell out both texts.
  run_cases<Kinds>({
      {R"({"form": "both", "pair": "left", "single": "only"})", "ok", "ok"},
      {R"({"form": "Both"})", "unknown variant `Both`, expected one of `utterance`, `monologue`, `both`" + at(15),
       ""},
      {R"({"pair": "up"})", "unknown variant `up`, expected `left` or `right`" + at(13), ""},
      {R"({"single": "x"})", "unknown variant `x`, expected `only`" + at(14), ""},
      {R"({"form": 5})", "expected value" + at(10), "invalid type: integer `5`, expected string or map"},
      {R"({"form": [1]})", "expected value" + at(10), "invalid type: sequence, expected string or map"},
      {R"({"form": {"both": null}})", "ok", "ok"},
  });
}

TEST(JsonDecode, NestingLimitFromText) {
  // Builds a record nested exactly `depth` levels: the object counts as one and depth - 1 arrays
  // sit inside it.
  auto nested = [](int depth) {
    // The record is the first level; its value field holds the rest.
    std::string inner(static_cast<std::size_t>(depth - 1), '[');
    inner += std::string(static_cast<std::size_t>(depth - 1), ']');
    return R"({"value": )" + inner + "}";
  };
  EXPECT_EQ(text_outcome<Kinds>(nested(127)), "ok");
  // The prefix `{"value": ` is 10 characters long and 127 brackets follow. The 127th is level 128
  // and is the one refused, so the error is at column 10 + 127 = 137.
  EXPECT_EQ(text_outcome<Kinds>(nested(128)), "recursion limit exceeded" + at(10 + 127));
  // The same limit holds when text is parsed into a tree.
  EXPECT_EQ(value_outcome<Kinds>(nested(128)), "parse: recursion limit exceeded" + at(10 + 127));
  // Skipped members are not read, so their depth is not limited.
  std::string deep_unknown = R"({"zzz": )" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_EQ(text_outcome<Kinds>(deep_unknown), "ok");
}

TEST(JsonDecode, SyntaxErrorsCarryTheirPosition) {
  struct Syntax {
    std::string text;
    std::string error;
  };
  const std::vector<Syntax> cases = {
      {"[1,]", "trailing comma" + at(4)},
      {R"({"a":1,})", "trailing comma" + at(8)},
      {R"({"a" 1})", "expected `:`" + at(6)},
      {"[1 2]", "expected `,` or `]`" + at(4)},
      {R"({"a":1 "b":2})", "expected `,` or `}`" + at(8)},
      {"tru", "EOF while parsing a value" + at(3)},
      {"trx", "expected ident" + at(3)},
      {"{\n  \"a\": tru\n}", "expected ident" + at(0, 3)},
      {"nul", "EOF while parsing a value" + at(3)},
      {R"({a:1})", "expected `\"`" + at(2)},
      {R"({1:1})", "key must be a string" + at(2)},
      {R"({null:1})", "key must be a string" + at(2)},
      {R"("\x")", "invalid escape" + at(3)},
      {R"("\u12G4")", "invalid escape" + at(7)},
      {R"("\u12)", "EOF while parsing a string" + at(5)},
      {"01", "invalid number" + at(2)},
      {"-", "EOF while parsing a value" + at(1)},
      {"-x", "invalid number" + at(2)},
      {"[1.]", "invalid number" + at(4)},
      {"1.", "EOF while parsing a value" + at(2)},
      {"1e", "EOF while parsing a value" + at(2)},
      {"1ex", "invalid number" + at(3)},
      {"1e400", "number out of range" + at(5)},
      {"-1e400", "number out of range" + at(6)},
      {R"("\ud800")", "unexpected end of hex escape" + at(8)},
      {R"("\ud800\n")", "unexpected end of hex escape" + at(9)},
      {R"("\udc00")", "lone leading surrogate in hex escape" + at(7)},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape" + at(13)},
      {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string" + at(3)},
      {"\"abc", "EOF while parsing a string" + at(4)},
      {"\"\xff\"", "invalid unicode code point" + at(3)},
      {"[", "EOF while parsing a list" + at(1)},
      {"{", "EOF while parsing an object" + at(1)},
      {R"({"a":)", "EOF while parsing a value" + at(5)},
      {R"({"a")", "EOF while parsing an object" + at(4)},
      {"]", "expected value" + at(1)},
      {"[1,2", "EOF while parsing a list" + at(4)},
      {"1 2", "trailing characters" + at(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = parse(c.text);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().message, c.error);
  }
  // Unknown members are skipped but must still be well-formed.
  EXPECT_EQ(text_outcome<RawIdOnly>(R"({"id":1,"x":[1,]})"), "expected value" + at(16));
  EXPECT_EQ(text_outcome<RawIdOnly>(R"({"id":1,"x":{"a" 1}})"), "expected `:`" + at(18));
  EXPECT_EQ(text_outcome<RawIdOnly>(R"({"id":1,"x":[1 2]})"), "expected `,` or `]`" + at(16));
  // A skipped number is checked for its form but not converted, so 1e999 passes here while 1e400
  // in an f64 field is out of range. The skipping path also has its own wording: a trailing comma
  // in a list gives "expected value" instead of "trailing comma".
  EXPECT_EQ(text_outcome<RawIdOnly>(R"({"id":1,"x":1e999})"), "ok");
}

TEST(JsonDecode, ParsedTreeKeepsNumbersAndStrings) {
  auto tree = parse(R"({"b":[1,-2,2.5,-0,18446744073709551615,18446744073709551616],"a":"\u00e9\ud83d\ude00\n"})");
  ASSERT_TRUE(tree);
  const auto& b = (*tree)["b"];
  // The stored type follows the number's size and sign. 18446744073709551615 is the largest u64
  // and stays exact, the next integer up becomes a float, and `-0` becomes a float so that its
  // sign is kept.
  EXPECT_TRUE(b[0].is_number_unsigned());
  EXPECT_EQ(b[1].get<std::int64_t>(), -2);
  EXPECT_TRUE(b[3].is_number_float());
  EXPECT_TRUE(std::signbit(b[3].get<double>()));
  EXPECT_EQ(b[4].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(b[5].is_number_float());
  // The two surrogate escapes combine into one four-byte UTF-8 character, not two separate
  // three-byte sequences.
  EXPECT_EQ((*tree)["a"].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80\n");
  // The tree sorts its keys, so "a" comes first although the text has "b" first.
  EXPECT_EQ(tree->begin().key(), "a");
}

}  // namespace
}  // namespace ql::json::test
