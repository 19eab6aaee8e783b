// Variants chosen by a tag member.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace ql::json::test {
namespace {

// Checks how a variant is read and written when a member of the JSON names the alternative. Two
// structs are declared as records and joined into a tagged variant, which is then nested in a
// further record. The tests send JSON down two roads, straight from text with read and through a
// parsed tree with from_value, and compare values and exact messages; text errors carry a
// position, tree errors do not. A last record covers a field that accepts a second key.
struct AddAttendee {
  std::string recordingId;
  std::string personId;
};
inline auto json_declaration(std::type_identity<AddAttendee>) {
  using namespace decl;
  return record<AddAttendee>("AddAttendee", field("recordingId", &AddAttendee::recordingId),
                             field("personId", &AddAttendee::personId));
}
struct AssignSpeaker {
  std::string recordingId;
  std::int64_t speaker = 0;
  std::string personId;
};
inline auto json_declaration(std::type_identity<AssignSpeaker>) {
  using namespace decl;
  return record<AssignSpeaker>("AssignSpeaker", field("recordingId", &AssignSpeaker::recordingId),
                               field("speaker", &AssignSpeaker::speaker), field("personId", &AssignSpeaker::personId));
}
using Assignment = std::variant<AddAttendee, AssignSpeaker>;
}  // namespace
}  // namespace ql::json::test


namespace ql::json::test {
namespace {
inline auto json_declaration(std::type_identity<Assignment>) {
  // The names stand in the same order as the alternatives of Assignment, which ties each tag to
  // its type: AssignSpeaker is second in both.
  return decl::tagged<Assignment>("Assignment", "kind", {"AddAttendee", "AssignSpeaker"});
}

struct Request {
  Assignment assignment;
};
inline auto json_declaration(std::type_identity<Request>) {
  return decl::record<Request>("Request", decl::field("assignment", &Request::assignment));
}

TEST(TaggedVariant, ChoosesByTagInBothModes) {
  // Here personId stands before the tag, so the text reader meets a member before it can know
  // which struct it belongs to. In the parsed tree the keys are sorted, so there kind comes first.
  const std::string text = R"({"assignment":{"personId":"p","kind":"AssignSpeaker","recordingId":"r","speaker":2}})";
  auto r = read<Request>(text);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(std::holds_alternative<AssignSpeaker>(r->assignment));
  EXPECT_EQ(std::get<AssignSpeaker>(r->assignment).speaker, 2);
  auto v = from_value<Request>(nlohmann::json::parse(text));
  ASSERT_TRUE(v);
  EXPECT_EQ(std::get<AssignSpeaker>(v->assignment).personId, "p");
  // The input order is not kept: the tag is written first, then the members as the record declares
  // them.
  EXPECT_EQ(write(*r), R"({"assignment":{"kind":"AssignSpeaker","recordingId":"r","speaker":2,"personId":"p"}})");
}

TEST(TaggedVariant, Errors) {
  auto unknown = from_value<Request>(nlohmann::json::parse(R"({"assignment":{"kind":"Nope"}})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown variant `Nope`, expected `AddAttendee` or `AssignSpeaker`");
  auto missing_tag = read<Request>(R"({"assignment":{"recordingId":"r"}})");
  ASSERT_FALSE(missing_tag);
  // Column 33 is the closing brace of the inner object, the first point at which the tag is known
  // to be absent.
  EXPECT_EQ(missing_tag.error().message, "missing field `kind` at line 1 column 33");
  auto missing_member = from_value<Request>(nlohmann::json::parse(R"({"assignment":{"kind":"AddAttendee","recordingId":"r"}})"));
  ASSERT_FALSE(missing_member);
  EXPECT_EQ(missing_member.error().message, "missing field `personId`");
  auto wrong = from_value<Request>(nlohmann::json::parse(R"({"assignment":5})"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid type: integer `5`, expected internally tagged enum Assignment");
}

}  // namespace
}  // namespace ql::json::test

namespace ql::json::test {
namespace {

TEST(TaggedVariant, ArrayFormNamesTheAlternativeAndCountsSurplusLast) {
  auto outcome = [](std::string_view text) {
    auto r = from_value<Assignment>(nlohmann::json::parse(text));
    return r ? std::string("ok") : r.error().message;
  };
  EXPECT_EQ(outcome(R"(["AssignSpeaker","r",2,"p"])"), "ok");
  // The tag is not counted: after it one element is present where three are needed, hence length
  // 1.
  EXPECT_EQ(outcome(R"(["AssignSpeaker","r"])"),
            "invalid length 1, expected struct variant Assignment::AssignSpeaker with 3 elements");
  EXPECT_EQ(outcome(R"(["AddAttendee","r","p",1])"), "invalid length 3, expected 2 elements in sequence");
  // This array has both a wrong type and a surplus element. The type error wins, because the
  // surplus is counted after the members have been read.
  EXPECT_EQ(outcome(R"(["AddAttendee",1,"p",1])"), "invalid type: integer `1`, expected a string");
  // The same from text, with the position of the whole variant.
  auto text = read<Request>(R"({"assignment":["AddAttendee","r","p","x"]})");
  ASSERT_FALSE(text);
  // The first 50 characters end with the space before the position, so the wording is pinned but
  // the column is not.
  EXPECT_EQ(text.error().message.substr(0, 50), "invalid length 3, expected 2 elements in sequence ");
}

// A field that also answers to an older spelling of its key.
struct Playback {
  std::optional<std::string> asset_url;
  std::string status;
};
inline auto json_declaration(std::type_identity<Playback>) {
  using namespace decl;
  return record<Playback>("Playback", field("assetUrl", &Playback::asset_url, alias("asset_url")),
                          field("status", &Playback::status, defaulted));
}

TEST(FieldAlias, EitherKeyFillsTheFieldAndBothAreARepeat) {
  auto from_alias = read<Playback>(R"({"asset_url":"u"})");
  ASSERT_TRUE(from_alias);
  EXPECT_EQ(from_alias->asset_url, "u");
  EXPECT_EQ(read<Playback>(R"({"assetUrl":"a"})")->asset_url, "a");
  auto both = read<Playback>(R"({"assetUrl":"a","asset_url":"b"})");
  ASSERT_FALSE(both);
  // The message names the first key even though the repeat came in under the alias. Column 27 is
  // the closing quote of the second key.
  EXPECT_EQ(both.error().message, "duplicate field `assetUrl` at line 1 column 27");
  auto both_tree = from_value<Playback>(nlohmann::json::parse(R"({"assetUrl":"a","asset_url":"b"})"));
  ASSERT_FALSE(both_tree);
  EXPECT_EQ(both_tree.error().message, "duplicate field `assetUrl`");
  // Written under the first key only.
  EXPECT_EQ(write(*from_alias), R"({"assetUrl":"u","status":""})");
}

}  // namespace
}  // namespace ql::json::test
