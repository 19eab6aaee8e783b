// The standard GraphQL request against the fake cloud's Hasura endpoint,
// through the cloud services record's executor: the exact body and headers,
// every reply check with its text, the time limit on the runtime's clock,
// and decoding into a reply record.

#include "cloud/graphql.hpp"

#include <gtest/gtest.h>

#include "cloud/endpoints.hpp"
#include "support/cloud_services.hpp"
#include "support/log_capture.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"

namespace ql::cloud::test {
namespace {

using namespace std::chrono_literals;
using E = QuilloryEnvironment;

using ql::test::FakeFault;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;
using ql::test::FakeReply;

// The name is optional, so an organization without one can still be represented. The comparison
// operator lets a whole reply be checked at once.
struct Workspace {
  std::string id;
  std::optional<std::string> name;
  bool operator==(const Workspace&) const = default;
};
struct WorkspacesReply {
  std::vector<Workspace> organization;
  bool operator==(const WorkspacesReply&) const = default;
};
// The type_identity argument names a type of this namespace, which lets templates elsewhere find
// this overload by argument-dependent lookup. The return type is deduced, so the definition must
// come before its first use.
inline auto json_declaration(std::type_identity<Workspace>) {
  using namespace json::decl;
  return record<Workspace>("Workspace", field("id", &Workspace::id), field("name", &Workspace::name));
}
inline auto json_declaration(std::type_identity<WorkspacesReply>) {
  using namespace json::decl;
  // The record name is not just a label: it appears in the decoding error "expected struct
  // WorkspacesReply", which a test below compares word for word.
  return record<WorkspacesReply>("WorkspacesReply", field("organization", &WorkspacesReply::organization));
}

// The variables are chosen to be awkward to write out: quotes and a line break that need escaping,
// a nested list, and keys that are not in alphabetical order.
const GraphQlOperation kOperation{"query QuilloryRecorder_Workspaces($limit: Int!) { organization { id name } }",
                                  "QuilloryRecorder_Workspaces",
                                  nlohmann::json{{"limit", 5}, {"after", "\"x\"\n"}, {"ids", {"1", "2"}}}};

class GraphQlTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  GraphQlTest() {
    // The pump has to know which runtime to drive before any test calls pump_until or advance.
    pumped_runtime = runtime.get();
    // The fake issues this token itself, so it accepts it. Tests that want a refusal overwrite the
    // member.
    token = fake.identity().issue_tokens().access_token;
  }
  // A destructor's body runs before the members are destroyed, so the runtime is stopped while the
  // fake cloud and the services are still there.
  ~GraphQlTest() override { runtime->stop(); }

  template <class T>
  T run(Task<T> task) {
    // The task is pumped to its end first, so block_on only collects a finished result. The check
    // is an EXPECT because ASSERT_TRUE returns without a value and cannot be used in a function
    // that returns one.
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }

  // The token is read from the fixture at each call, so a test can change it between calls. An
  // empty key means that no organisation header is sent.
  GraphQlCredentials credentials(E environment = E::Production, std::optional<std::string> key = "org-1") {
    return GraphQlCredentials{environment, token, std::move(key)};
  }
  Result<WorkspacesReply> call(E environment = E::Production) {
    return run(cloud->graphql.request<WorkspacesReply>(kOperation, credentials(environment)));
  }
  // Answers the operation with `raw` for the whole request.
  void answer(FakeReply raw) { fake.hasura().on(kOperation.operation_name, FakeGraphQlAnswer::reply(std::move(raw))); }

  // The fake is declared before the services because they are built from it, and members are
  // destroyed in reverse order, so it also outlives them.
  ql::test::FakeCloud fake;
  ql::test::FakeCloudServices cloud{app, fake};
  std::string token;
};

TEST_F(GraphQlTest, TheBodyAndHeadersAreExactlyTheStandardRequest) {
  fake.hasura().on(kOperation.operation_name,
                   FakeGraphQlAnswer::with_data({{"organization", {{{"id", "7"}, {"name", "Team"}}}}}));
  auto reply = call();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, (WorkspacesReply{{{"7", "Team"}}}));

  const auto requests = fake.requests_to("/v1/graphql");
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  // The request names the production host even though the fake receives it, which shows how the
  // environment was turned into an address.
  EXPECT_EQ(request.headers.get("Host"), std::optional<std::string_view>("api.quillory.com"));
  // The operation travels as a list with one element. Keys come out in alphabetical order: after,
  // ids, limit, although the variables were written with limit first. The line break is sent as an
  // escape inside the string.
  EXPECT_EQ(request.body, R"([{"operationName":"QuilloryRecorder_Workspaces",)"
                          R"("query":"query QuilloryRecorder_Workspaces($limit: Int!) { organization { id name } }",)"
                          R"("variables":{"after":"\"x\"\n","ids":["1","2"],"limit":5}}])");
  // Collects the four headers in the order they were sent, so the comparison also catches a
  // changed order or a header sent twice. Names match without regard to case and are recorded in
  // the spelling of the list; other headers are passed over.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& h : request.headers)
    for (const char* name : {"Authorization", "Content-Type", "x-hasura-role", "x-quillory-organization-key"})
      if (net::iequals_ascii(h.name, name)) ours.emplace_back(name, h.value);
  EXPECT_EQ(ours, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + token},
                                                                    {"Content-Type", "application/json"},
                                                                    {"x-hasura-role", "user"},
                                                                    {"x-quillory-organization-key", "org-1"}}));

  // Without an organisation key the header is left out, nothing else changes.
  ASSERT_TRUE(run(cloud->graphql.request<WorkspacesReply>(kOperation, credentials(E::Production, std::nullopt))));
  // back() picks the latest request, the one without a key. Its body must equal the first one's,
  // as the key travels only in a header.
  const auto without = fake.requests_to("/v1/graphql").back();
  EXPECT_FALSE(without.headers.contains("x-quillory-organization-key"));
  EXPECT_EQ(without.body, request.body);
  EXPECT_EQ(without.headers.get("x-hasura-role"), std::optional<std::string_view>("user"));
}

TEST_F(GraphQlTest, EveryReplyCheckEndsWithItsOwnText) {
  ql::test::LogCapture log;
  // One reply and the exact error it must end in.
  struct Case {
    FakeReply reply;
    std::string text;
    const char* logged;  // nullptr: nothing logged for it
  };
  const std::string staging_auth =
      "Authentication failed for the selected staging environment. Use a token issued by that environment "
      "(staging/prod) or switch environments and log in again.";
  // The rows follow the checks. A bare object is searched for errors before it is refused for not
  // being a list, so the webhook row gets the sign-in text and {"data":{}} does not. An errors key
  // counts even when it is null and data is present. Null data passes those checks and fails in
  // the decoder. The parse columns count the characters read: 0 for an empty body, 3 for "[1,".
  const std::vector<Case> cases = {
      {FakeReply::json(200, "[]"), "Empty response from server", nullptr},
      {FakeReply::json(200, R"({"data":{}})"), "Expected array response", nullptr},
      {FakeReply::json(200, "null"), "Expected array response", nullptr},
      {FakeReply::json(200, R"([{"data":{"organization":[]},"errors":null}])"),
       "Quillory request failed. Please try again.", "[GraphQL] Hasura returned GraphQL errors"},
      {FakeReply::json(200, R"({"errors":[{"message":"webhook authentication request failed"}]})"), staging_auth,
       "[GraphQL] Hasura returned an error response"},
      {FakeReply::json(200, R"([{"data":null}])"),
       "Failed to deserialize response: invalid type: null, expected struct WorkspacesReply",
       "[GraphQL] Failed to deserialize response: invalid type: null, expected struct WorkspacesReply"},
      {FakeReply::json(200, ""), "Failed to parse JSON: EOF while parsing a value at line 1 column 0", nullptr},
      {FakeReply::json(200, "[1,"), "Failed to parse JSON: EOF while parsing a value at line 1 column 3", nullptr},
      {FakeReply::text(404, "gone"), "GraphQL request failed with status 404 Not Found",
       "[GraphQL] Request failed with status 404 Not Found"},
  };
  for (const auto& c : cases) {
    // Each answer replaces the previous one for the same operation name, so every call meets only
    // its own row.
    answer(c.reply);
    auto reply = call(E::Staging);
    ASSERT_FALSE(reply) << c.text;
    EXPECT_EQ(reply.error().message, c.text);
    // The log gathers lines over the whole loop, so the expected lines must differ from each other
    // for each check to mean something.
    if (c.logged) EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
  // The endpoint named in the log, and no line carries the token.
  EXPECT_TRUE(log.contains("[GraphQL] Using endpoint: https://api-staging.quillory.com/v1/graphql (hasura: true)"));
  // This loop would also pass with no lines at all; the check above makes sure there is at least
  // one to look through.
  for (const auto& line : log.lines_with("[GraphQL]")) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(GraphQlTest, AFailedStatusIsReportedWithoutReadingTheBody) {
  // The head arrives and the body never does: reading it would wait.
  FakeReply stalled = FakeReply::text(503, "");
  // Had the body been read first, the call would wait for bytes that never come and could not end
  // in the status text.
  stalled.hang_after_head = true;
  answer(stalled);
  EXPECT_EQ(call().error().message, "GraphQL request failed with status 503 Service Unavailable");
}

TEST_F(GraphQlTest, TheLocalEnvironmentsWebhookFailureGetsTheLocalStackHint) {
  ScopedLocalApiBaseOverride keep;
  answer(FakeReply::json(200, R"({"errors":[{"message":"webhook authentication request failed"}]})"));
  // The same webhook failure gave the staging sign-in text in the test above. The environment of
  // the credentials selects the wording, not the reply.
  auto reply = call(E::Local);
  EXPECT_TRUE(reply.error().message.starts_with("Local auth failed: Hasura could not authenticate via webhook."));
  EXPECT_EQ(fake.requests_to("/v1/graphql").back().headers.get("Host"),
            std::optional<std::string_view>("api-local.quillory.com"));
}

TEST_F(GraphQlTest, AHungOrDroppedExchangeFailsAtItsLimit) {
  fake.fault("POST", "/v1/graphql", FakeFault::hang());
  // Spawned and not passed to run(), because the test has to move the clock while the request is
  // still open.
  auto hung = spawn(runtime->executor(), cloud->graphql.request<WorkspacesReply>(kOperation, credentials()));
  // The request must have reached the fake before the clock moves, so that the time counts against
  // an exchange under way.
  ASSERT_TRUE(pump_until([&] { return fake.requests_to("/v1/graphql").size() == 1; }));
  // 29 steps of one second stop just short of the 30 s limit, and the single second after the
  // check reaches it. The pair pins the limit from both sides.
  advance(29s, 1s);
  EXPECT_FALSE(hung.is_finished());
  advance(1s);
  ASSERT_TRUE(pump_until([&] { return hung.is_finished(); }));
  EXPECT_EQ(runtime->block_on(hung.join()).error().message, "Request failed: no answer within 30s");

  // A limit of the caller's own, and a body that stops after the head.
  fake.fault("POST", "/v1/graphql", FakeFault::hang_after_head());
  // This answer supplies the head that arrives now and stays registered, so it also serves the
  // last call of this test.
  fake.hasura().on(kOperation.operation_name,
                   FakeGraphQlAnswer::with_data({{"organization", nlohmann::json::array()}}));
  auto stalled = spawn(runtime->executor(), cloud->graphql.request<WorkspacesReply>(kOperation, credentials(), 2s));
  ASSERT_TRUE(pump_until([&] { return fake.requests_to("/v1/graphql").size() == 2; }));
  // Gives the head time to arrive before the clock moves. Without it the limit could run out while
  // still waiting for an answer, which ends in a different text.
  pump_for(100ms);
  // The caller's 2 s replace the default 30 s, and the message names the limit that was actually
  // used.
  advance(2s, 100ms);
  ASSERT_TRUE(pump_until([&] { return stalled.is_finished(); }));
  EXPECT_EQ(runtime->block_on(stalled.join()).error().message,
            "Failed to read response: the body did not arrive within 2s");

  // Only the beginning is compared, because the rest of the text describes how the connection
  // failed.
  fake.fault("POST", "/v1/graphql", FakeFault::drop());
  auto dropped = call();
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().message.starts_with("Request failed: ")) << dropped.error().message;

  // This fault gets as far as the JSON parser, so it ends in the parse text and not in "Request
  // failed".
  fake.fault("POST", "/v1/graphql", FakeFault::malformed());
  EXPECT_TRUE(call().error().message.starts_with("Failed to parse JSON: "));
  // The fault is spent: the next call is answered.
  EXPECT_TRUE(call());
}

TEST_F(GraphQlTest, ATokenTheCloudRefusesGetsTheEnvironmentsSignInText) {
  // No answer is registered for the operation, so the text comes from the refusal of the token. It
  // is the staging wording from above with production in its place.
  token = "forged";
  EXPECT_EQ(call().error().message,
            "Authentication failed for the selected production environment. Use a token issued by that environment "
            "(staging/prod) or switch environments and log in again.");
}

}  // namespace
}  // namespace ql::cloud::test
