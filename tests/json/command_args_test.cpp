// Keyed command arguments: missing keys, bytes payloads, wrong shapes.

#include <gtest/gtest.h>

#include "json/command_args.hpp"
#include "records.hpp"

namespace ql::json::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<nlohmann::json, Bytes>;

// The key and command appear twice in the text: the outer part is the common "invalid args"
// prefix, the rest is the specific reason.
TEST(CommandArgs, MissingRequiredKey) {
  Payload p = nlohmann::json::object();
  auto r = required_arg<bool>(p, "set_debug_logging_enabled", "enabled");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "invalid args `enabled` for command `set_debug_logging_enabled`: command set_debug_logging_enabled "
            "missing required key enabled");
  // A payload that is not an object has no members.
  auto not_object = required_arg<bool>(Payload(nlohmann::json::array({true})), "c", "enabled");
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().message, "invalid args `enabled` for command `c`: command c missing required key enabled");
}

// A bytes payload has no keys to look up, so even an optional argument reports an error instead of
// counting as absent. Both calls must give the same text.
TEST(CommandArgs, BytesPayloadFailsEvenForOptional) {
  Payload p = Bytes{1, 2, 3};
  const std::string text =
      "invalid args `limit` for command `list_things`: command list_things expected a value for key limit but the "
      "IPC call used a bytes payload";
  auto req = required_arg<std::uint32_t>(p, "list_things", "limit");
  ASSERT_FALSE(req);
  EXPECT_EQ(req.error().message, text);
  auto opt = optional_arg<std::uint32_t>(p, "list_things", "limit");
  ASSERT_FALSE(opt);
  EXPECT_EQ(opt.error().message, text);
}

TEST(CommandArgs, OptionalAbsentOrNullAndExtraMembers) {
  // Keys are matched exactly: `max_lines` and `maxLines` are different members, so asking for
  // `maxLines` gives 7 and not 5, and the other member is ignored.
  Payload p = nlohmann::json{{"limit", nullptr}, {"max_lines", 5}, {"maxLines", 7}};
  auto limit = optional_arg<std::uint32_t>(p, "c", "limit");
  ASSERT_TRUE(limit);
  // Two layers are checked here: the outer result says the lookup succeeded, the inner optional is
  // empty because the member is null.
  EXPECT_FALSE(*limit);
  auto missing = optional_arg<std::uint32_t>(p, "c", "other");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  auto lines = required_arg<std::uint32_t>(p, "c", "maxLines");
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, 7u);
}

TEST(CommandArgs, WrongShapesUseTheReaderText) {
  struct Case {
    nlohmann::json value;
    std::string inner;
  };
  // An integer outside the range is an invalid value, anything else is an invalid type. 4294967296
  // is one above the largest u32, so it falls in the first group, while 1.5 and the string "1"
  // fall in the second. The texts carry no line or column.
  const std::vector<Case> u32_cases = {
      {-1, "invalid value: integer `-1`, expected u32"},
      {1.5, "invalid type: floating point `1.5`, expected u32"},
      {4294967296ull, "invalid value: integer `4294967296`, expected u32"},
      {"1", "invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : u32_cases) {
    SCOPED_TRACE(c.value.dump());
    auto r = required_arg<std::uint32_t>(Payload(nlohmann::json{{"count", c.value}}), "cmd", "count");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid args `count` for command `cmd`: " + c.inner);
  }
  auto b = required_arg<bool>(Payload(nlohmann::json{{"enabled", "true"}}), "cmd", "enabled");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "invalid args `enabled` for command `cmd`: invalid type: string \"true\", expected a boolean");
  auto rec = required_arg<RawPersonName>(Payload(nlohmann::json{{"person", 5}}), "cmd", "person");
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().message,
            "invalid args `person` for command `cmd`: invalid type: integer `5`, expected struct RawPersonName");
  // Records also come as arrays in declaration order.
  auto arr = required_arg<RawPersonName>(Payload(nlohmann::json{{"person", {"Last", "First"}}}), "cmd", "person");
  ASSERT_TRUE(arr);
  // RawPersonName declares last_name before first_name, so element 0 is "Last" and element 1 is
  // "First". Reordering its declaration would swap the two names.
  EXPECT_EQ(arr->first_name, "First");
}

}  // namespace
}  // namespace ql::json::test
