// The user's workspaces from the fake Hasura endpoint: the fixed query as
// sent, the reply's entries and the decoding rules that fail a whole list.

#include <gtest/gtest.h>

#include "auth/sign_in_fixture.hpp"
#include "auth/workspace_list.hpp"
#include "platform/app_settings.hpp"

namespace ql::auth::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeReply;

// Sends the workspace query through the client to a scripted GraphQL endpoint and compares the
// decoded reply as JSON text. The rows are scripted first, then the list is fetched, and the
// endpoint's record of calls shows what was sent. Tokens must be stored before a list can succeed;
// without them, or with those of another environment, the call ends before a request is made.
class WorkspaceListTest : public SignInTest {
 protected:
  Result<std::string> list(E environment = E::Production) {
    auto reply = run(get_workspaces(*cloud, environment));
    if (!reply) return std::unexpected(reply.error());
    return reply->dump();
  }
  void answer_rows(std::string rows_json) {
    // The answer is wrapped in a one-element array, the form a batched GraphQL reply takes.
    fake.hasura().on(std::string(kMyUsersOperation),
                     FakeGraphQlAnswer::reply(FakeReply::json(200, R"([{"data":{"my_users":)" + rows_json + "}}]")));
  }
};

TEST_F(WorkspaceListTest, SendsTheFixedDocumentWithoutAnOrganisationKeyAndRepliesTheOrganisations) {
  auto issued = store_tokens(std::chrono::hours(1));
  // A selected workspace does not apply to the list.
  (*platform::open_app_settings_file(app, "settings.json"))->set("selected_workspace", "org-7");
  // The rows have extra members, shuffled keys, a negative id and an empty segment. Two of them
  // name organisation 1 and both stay in the reply: entries keep row order and are not merged.
  answer_rows(
      R"([{"__typename":"users","organization":{"segment_identifier":"seg-b","name":"Beta","id":-2},"id":11},)"
      R"({"id":12,"organization":{"id":1,"name":"Alpha","segment_identifier":""}},)"
      R"({"id":13,"organization":{"id":1,"name":"Alpha","segment_identifier":""}}])");
  auto reply = list();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply,
            R"([{"id":-2,"name":"Beta","segment_identifier":"seg-b"},{"id":1,"name":"Alpha","segment_identifier":""},)"
            R"({"id":1,"name":"Alpha","segment_identifier":""}])");

  // The literal name pins what goes over the wire; the constant would follow its own edits.
  auto calls = fake.hasura().calls_of("useGetMyUsers_Query");
  ASSERT_EQ(calls.size(), 1u);
  // The size counts the newlines and indentation as well. The next check compares with the
  // constant itself and would not notice an edit to it, but this one fails if its length changes.
  EXPECT_EQ(calls[0].query.size(), 243u);
  EXPECT_EQ(calls[0].query, kMyUsersQuery);
  EXPECT_TRUE(calls[0].query.starts_with("\n        query useGetMyUsers_Query {\n            my_users {\n"));
  EXPECT_TRUE(calls[0].query.ends_with("}\n        }\n    "));
  EXPECT_EQ(calls[0].variables, json::object());
  EXPECT_EQ(calls[0].request.headers.get("x-quillory-organization-key"), std::nullopt);
  EXPECT_EQ(calls[0].request.headers.get("Authorization"), "Bearer " + issued.access_token);
}

TEST_F(WorkspaceListTest, AnEmptyListIsAnEmptyArray) {
  store_tokens(std::chrono::hours(1));
  // The capture has to exist before the call whose line it should hold.
  ql::test::LogCapture log;
  answer_rows("[]");
  EXPECT_EQ(list().value_or(""), "[]");
  EXPECT_TRUE(log.contains("[GraphQL] Got 0 workspaces"));
}

TEST_F(WorkspaceListTest, ABadRowFailsTheWholeList) {
  store_tokens(std::chrono::hours(1));
  struct Case {
    const char* rows;
    const char* fragment;
  };
  // 1.5 has the wrong type, while 9223372036854775808 is an integer one above the largest signed
  // 64-bit value and so a bad value. A null segment fails although an empty one is accepted.
  for (const Case& c : {
           Case{R"([{"id":1.5,"organization":{"id":1,"name":"A","segment_identifier":"s"}}])", "invalid type"},
           Case{R"([{"id":9223372036854775808,"organization":{"id":1,"name":"A","segment_identifier":"s"}}])",
                "invalid value"},
           Case{R"([{"id":1,"organization":{"id":1,"name":"A","segment_identifier":null}}])", "invalid type"},
           Case{R"([{"id":1,"organization":{"id":1,"segment_identifier":"s"}}])", "missing field `name`"},
       }) {
    answer_rows(c.rows);
    auto reply = list();
    // Stops the test on a success, where there would be no error to read below.
    ASSERT_FALSE(reply) << c.rows;
    EXPECT_TRUE(reply.error().message.starts_with("Failed to deserialize response: ")) << reply.error().message;
    EXPECT_NE(reply.error().message.find(c.fragment), std::string::npos) << reply.error().message;
  }
}

TEST_F(WorkspaceListTest, TokensOfAnotherEnvironmentAndNoSignInSendNothing) {
  EXPECT_EQ(list().error().message, "Not authenticated");
  store_tokens(std::chrono::hours(1), 3600, E::Staging);
  auto other = list(E::Local);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().message.starts_with("Authentication error: You are logged into staging but trying to "
                                                "access local."))
      << other.error().message;
  // Covers both calls above, the signed-out one and the one with staging tokens.
  EXPECT_TRUE(fake.hasura().calls().empty());
}

}  // namespace
}  // namespace ql::auth::test
