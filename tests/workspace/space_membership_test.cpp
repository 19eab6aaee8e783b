// The check of the cloud's reply to adding a recording to a Collection,
// and the successful result records.

#include "workspace/space_membership.hpp"

#include <gtest/gtest.h>

#include "json/codec.hpp"

namespace ql::workspace::command_test {
namespace {

using nlohmann::json;

// Starts from a reply that agrees with the arguments passed below ("7" and "rec-1"), lays the
// changes over it field by field, then decodes and checks it. With no changes the check passes.
Result<SpaceRecordingMembership> verify(json changes) {
  json reply = {{"legacy_id", 900},      {"legacy_parent_id", "7"}, {"folder_id", "f"},
                {"legacy_folder_id", 7}, {"recording_id", "rec-1"}, {"resource_type", "recording"}};
  for (auto& [key, value] : changes.items()) {
    // An object holding "drop" takes the field out of the reply. A null does not: it stays in the
    // reply as an explicit null, as in the legacy_id case.
    if (value.is_object() && value.contains("drop"))
      reply.erase(key);
    else
      reply[key] = value;
  }
  auto decoded = ql::json::from_value<cloud::RawRestFolderItemCreated>(reply);
  EXPECT_TRUE(decoded) << decoded.error().message;
  // The dereference relies on the decoding having succeeded, since EXPECT does not stop the test.
  // "55" stands nowhere in the reply; it is handed through to the result.
  return verify_created_space_membership(*decoded, "7", "55", "rec-1");
}

TEST(SpaceMembership, TheCreationReplyMustNameTheRequestedItem) {
  const std::string mismatched = "Quillory returned a mismatched Collection membership";
  const std::string no_id = "Quillory did not return a Collection membership ID";
  struct Case {
    json changes;
    std::string error;  // empty: accepted
  };
  // The parent id may come as a number or as text but is compared as text: 7 matches "7", while
  // "07" does not. The recording id is compared with its case, and an absent one is a mismatch.
  for (const Case& c : {
           Case{json::object(), ""},
           Case{{{"legacy_parent_id", 7}}, ""},
           Case{{{"legacy_id", "901"}}, ""},
           Case{{{"resource_type", "call"}}, mismatched},
           Case{{{"legacy_parent_id", "07"}}, mismatched},
           Case{{{"recording_id", {{"drop", true}}}}, mismatched},
           Case{{{"recording_id", "REC-1"}}, mismatched},
           Case{{{"legacy_id", ""}}, no_id},
           Case{{{"legacy_id", nullptr}}, no_id},
           // A mismatch is reported before a missing id.
           Case{{{"legacy_id", ""}, {"resource_type", "call"}}, mismatched},
       }) {
    auto membership = verify(c.changes);
    if (c.error.empty()) {
      ASSERT_TRUE(membership) << c.changes.dump() << ": " << membership.error().message;
      // The request's recording ids, not the reply's.
      EXPECT_EQ(membership->recordingId, "55");
      EXPECT_EQ(membership->recordingPublicId, "rec-1");
    } else {
      ASSERT_FALSE(membership) << c.changes.dump();
      EXPECT_EQ(membership.error().message, c.error) << c.changes.dump();
    }
  }
  // The reply's number 900 comes out as text.
  EXPECT_EQ(verify(json::object())->folderItemId, "900");
}

TEST(SpaceMembership, SuccessfulResultsCarryTheContext) {
  cloud::WorkspaceRequestContext context{"t", "org-1", cloud::QuilloryEnvironment::Staging};
  // The three strings are the folder item id, the recording id and the public id, in that order,
  // as the JSON below shows.
  auto result = new_space_membership_result(context, {"1", "2", "p"});
  EXPECT_TRUE(result.authenticated);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, std::nullopt);
  EXPECT_EQ(result.workspaceId, "org-1");
  EXPECT_EQ(result.environment, "staging");
  EXPECT_EQ(
      json::parse(ql::json::write(result)),
      json::parse(R"({"authenticated":true,"workspaceId":"org-1","environment":"staging","success":true,)"
                  R"("membership":{"folderItemId":"1","recordingId":"2","recordingPublicId":"p"},"message":null})"));
  // A folder with nothing filled in still counts as a space that is present.
  auto mutation = new_space_mutation_result(context, CloudFolder{});
  EXPECT_TRUE(mutation.success);
  EXPECT_TRUE(mutation.space.has_value());
}

}  // namespace
}  // namespace ql::workspace::command_test
