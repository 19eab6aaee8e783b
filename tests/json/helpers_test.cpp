// Value rules, RFC 3339 and UUIDs.

#include <gtest/gtest.h>

#include "json/time.hpp"
#include "json/uuid.hpp"
#include "json/value_rules.hpp"

namespace ql::json {
namespace {

// The ID is checked and returned as text, so leading zeros stay and the 30-digit value can't
// overflow.
TEST(ValueRules, RequireNumericId) {
  // Trimming covers Unicode spaces such as U+3000, not just ASCII ones.
  auto ok = require_numeric_id(" \t0042\u3000 ", "recording ID");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "0042");
  EXPECT_EQ(*require_numeric_id("123456789012345678901234567890", "x"), "123456789012345678901234567890");
  // Signs, decimal points, inner spaces and non-ASCII characters are all refused, and blank input
  // gets the same message as malformed input.
  for (std::string_view bad : {"", "   ", "-5", "+5", "1.5", "12a", "\xd9\xa3", "1 2"}) {
    auto r = require_numeric_id(bad, "recording ID");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "recording ID must be a numeric Quillory ID");
  }
}

TEST(ValueRules, PushQueryParam) {
  QueryParams params;
  push_query_param_if_present(params, "q", std::nullopt);
  push_query_param_if_present(params, "q", std::string("   "));
  EXPECT_TRUE(params.empty());
  // Only the blank check ignores surrounding spaces. The value itself is pushed unchanged, so "
  // word " keeps its spaces.
  push_query_param_if_present(params, "q", std::string(" word "));
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"q", " word "}));
}

TEST(ValueRules, ValueToText) {
  EXPECT_EQ(value_to_text(42), "42");
  // A top-level string is returned without quotes, so the number 42 and the string "42" give the
  // same text. Strings inside an array keep their quotes, because containers are written as JSON.
  EXPECT_EQ(value_to_text("42"), "42");
  EXPECT_EQ(value_to_text(nullptr), "null");
  EXPECT_EQ(value_to_text(true), "true");
  EXPECT_EQ(value_to_text(2.5), "2.5");
  EXPECT_EQ(value_to_text(nlohmann::json::array({"a"})), "[\"a\"]");
  EXPECT_EQ(value_to_text(nlohmann::json{{"b", 1}, {"a", 2}}), "{\"a\":2,\"b\":1}");
}

TEST(ValueRules, NormalizeTimestampText) {
  // Text that already has an offset is only trimmed, keeping its offset and all nine fraction
  // digits. Without an offset, +00:00 is added and the fraction is written with zero, three or six
  // digits here: .5 becomes .500, .1234 becomes .123400 and .000 disappears. Text that is not a
  // timestamp comes back as it is.
  EXPECT_EQ(normalize_timestamp_text("2024-05-01T10:00:00+02:00"), "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(normalize_timestamp_text(" 2024-05-01T10:00:00.123456789Z "), "2024-05-01T10:00:00.123456789Z");
  EXPECT_EQ(normalize_timestamp_text("2024-05-01T10:00:00.5"), "2024-05-01T10:00:00.500+00:00");
  EXPECT_EQ(normalize_timestamp_text("2024-05-01T10:00:00"), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(normalize_timestamp_text("2024-05-01T10:00:00.000"), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(normalize_timestamp_text("2024-05-01T10:00:00.1234"), "2024-05-01T10:00:00.123400+00:00");
  EXPECT_EQ(normalize_timestamp_text("tomorrow"), "tomorrow");
  EXPECT_EQ(normalize_timestamp_text("  \t "), "");
}

TEST(Rfc3339, ParseOffsetsAndErrors) {
  auto t = parse_rfc3339("2024-05-01T10:00:00+02:00");
  ASSERT_TRUE(t);
  // Formatting the instant gives UTC, while formatting the whole parsed value restores its own
  // offset. 10:00 at +02:00 is 08:00 UTC, and the offset is 2 * 3600 = 7200 seconds.
  EXPECT_EQ(format_rfc3339(t->instant), "2024-05-01T08:00:00Z");
  EXPECT_EQ(format_rfc3339(*t), "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(t->offset_seconds, 7200);
  // Lowercase `t` and `z` are accepted. The time is one nanosecond before 1970, so its count is
  // negative.
  auto z = parse_rfc3339("1969-12-31t23:59:59.999999999z");
  ASSERT_TRUE(z);
  EXPECT_EQ(format_rfc3339(z->instant), "1969-12-31T23:59:59.999999999Z");
  // Milliseconds are cut downwards, giving .999. Rounding, or cutting towards zero on the negative
  // count, would move the time into 1970.
  EXPECT_EQ(format_rfc3339(z->instant, Fraction::millis, UtcOffset::plus_zero), "1969-12-31T23:59:59.999+00:00");
  // A space may replace the `T`. A negative offset is added to reach UTC: 10:00 plus 1:30 is
  // 11:30.
  EXPECT_EQ(format_rfc3339(parse_rfc3339("2024-05-01 10:00:00.25-01:30")->instant), "2024-05-01T11:30:00.250Z");
  struct Bad {
    const char* text;
    const char* error;
  };
  // The offset is required and needs its colon, and a decimal point needs at least one digit after
  // it. A date that doesn't exist, such as 29 February 2023, is out of range and does not roll
  // over to March.
  for (auto [text, error] : std::initializer_list<Bad>{
           {"2024-05-01", "premature end of input"},
           {"2024-05-01T10:00:00", "premature end of input"},
           {"2024-05-01T10:00", "premature end of input"},
           {"2024-13-01T10:00:00Z", "input is out of range"},
           {"2023-02-29T10:00:00Z", "input is out of range"},
           {"2024-05-01T24:00:00Z", "input is out of range"},
           // Beyond what the nanosecond clock can count.
           {"2300-01-01T00:00:00Z", "input is out of range"},
           {"1600-01-01T00:00:00+01:00", "input is out of range"},
           {"2024-05-01T10:00:00Zx", "trailing input"},
           {"2024/05/01T10:00:00Z", "input contains invalid characters"},
           {"2024-05-01T10:00:00.Z", "input contains invalid characters"},
           {"2024-05-01T10:00:00+0200", "input contains invalid characters"},
       }) {
    auto r = parse_rfc3339(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, error) << text;
  }
}

TEST(UuidText, AcceptedSpellingsGiveOneCanonicalForm) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  // Hyphens, braces and the `urn:uuid:` prefix are optional spellings, and upper case is lowered,
  // so equal UUIDs can be compared as text.
  for (std::string_view text : {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E5504410B1426F9247BB680E5FE0C8",
                                "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8"}) {
    auto u = canonical_uuid(text);
    ASSERT_TRUE(u) << text << ": " << u.error().message;
    EXPECT_EQ(*u, canonical);
  }
  // The last two entries have the full 32 hex digits but misplaced hyphens, so counting digits
  // alone is not enough to accept a UUID.
  for (std::string_view bad : {"", "67e55044-10b1-426f-9247", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e5504410b1426f9247bb680e5fe0c",
                               "67e55044-10b1-426f-9247-bb680e5fe0cg", "{67e55044-10b1-426f-9247-bb680e5fe0c8",
                               "67e550-4410b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb68-0e5fe0c8"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  // The reported position counts from 1: `z` is the last of 36 characters.
  EXPECT_EQ(Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0cz").error().message,
            "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `z` at 36");
  EXPECT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000")->is_nil());
}

}  // namespace
}  // namespace ql::json
