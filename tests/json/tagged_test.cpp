// Variants chosen by a tag member.

#include <gtest/gtest.h>

#include "json/codec.hpp"

namespace ql::json::test {
namespace {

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
  return decl::tagged<Assignment>("Assignment", "kind", {"AddAttendee", "AssignSpeaker"});
}

struct Request {
  Assignment assignment;
};
inline auto json_declaration(std::type_identity<Request>) {
  return decl::record<Request>("Request", decl::field("assignment", &Request::assignment));
}

TEST(TaggedVariant, ChoosesByTagInBothModes) {
  const std::string text = R"({"assignment":{"personId":"p","kind":"AssignSpeaker","recordingId":"r","speaker":2}})";
  auto r = read<Request>(text);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(std::holds_alternative<AssignSpeaker>(r->assignment));
  EXPECT_EQ(std::get<AssignSpeaker>(r->assignment).speaker, 2);
  auto v = from_value<Request>(nlohmann::json::parse(text));
  ASSERT_TRUE(v);
  EXPECT_EQ(std::get<AssignSpeaker>(v->assignment).personId, "p");
  EXPECT_EQ(write(*r), R"({"assignment":{"kind":"AssignSpeaker","recordingId":"r","speaker":2,"personId":"p"}})");
}

TEST(TaggedVariant, Errors) {
  auto unknown = from_value<Request>(nlohmann::json::parse(R"({"assignment":{"kind":"Nope"}})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown variant `Nope`, expected `AddAttendee` or `AssignSpeaker`");
  auto missing_tag = read<Request>(R"({"assignment":{"recordingId":"r"}})");
  ASSERT_FALSE(missing_tag);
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
