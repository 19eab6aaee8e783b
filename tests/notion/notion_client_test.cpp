// The cloud's Notion calls against the loopback fake cloud: the requests
// they send, their replies and every failure text, and the records the
// answers are read into.

#include "notion/notion_client.hpp"

#include <gtest/gtest.h>

#include "cloud/cloud_services.hpp"
#include "cloud/endpoints.hpp"
#include "net/http_client.hpp"
#include "notion/notion_records.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"

namespace ql::notion {
namespace {

using ql::test::FakeReply;
using json = nlohmann::json;

// Each route constant serves both to install the fake's reply and to look up the recorded
// requests, so a test reads back the route it answered.
constexpr std::string_view kExportPath = "/v3/rpc/notion/export-markdown-to-page";
constexpr std::string_view kSearchPath = "/v3/rpc/notion/search-parent-pages";
// The form that page references are sent in: lower case, dashes after 8, 12, 16 and 20 digits. The
// export test passes an address ending in the same 32 digits in upper case and expects this value
// in the body.
constexpr std::string_view kPage = "0123abcd-4567-89ab-cdef-0123456789ab";

// The rows pin an order of choice. A 401 or 403 ignores the body; otherwise a JSON "message" or
// "error" is used, then any other non-blank body as trimmed text, and failing all of those the
// status code with its reason phrase.
TEST(DescribeNotionFailure, TheStatusAndTheBodyChooseTheForm) {
  const std::string label = "Failed to push to Notion";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string text;
  };
  // A message array is filtered and trimmed, so ["a"," ",7,"b "] becomes "a, b", while a plain
  // message string keeps its spaces, hence the double space before "kept". A message that is empty
  // or not text falls back to the status, not to the raw JSON, whereas an object with neither
  // known key is shown whole.
  for (const auto& c : std::vector<Case>{
           {403, R"({"message":"x"})", "Not authenticated with Quillory"},
           {401, "", "Not authenticated with Quillory"},
           {500, "  ", "Failed to push to Notion (500 Internal Server Error)"},
           {400, R"({"message":["a"," ",7,"b "]})", "Failed to push to Notion: a, b"},
           {400, R"({"message":""})", "Failed to push to Notion (400 Bad Request)"},
           {400, R"({"message":5})", "Failed to push to Notion (400 Bad Request)"},
           {400, R"({"message":" kept "})", "Failed to push to Notion:  kept "},
           {502, " <html>bad</html> ", "Failed to push to Notion: <html>bad</html>"},
           {404, R"( {"detail":"gone"} )", R"(Failed to push to Notion: {"detail":"gone"})"},
           {409, R"({"error":"taken"})", "Failed to push to Notion: taken"},
           {409, R"({"error":""})", "Failed to push to Notion (409 Conflict)"},
           {599, R"({"message":[]})", "Failed to push to Notion (599 <unknown status code>)"},
       }) {
    // The rows share this one assertion, so the status and body are printed to tell which row
    // failed.
    EXPECT_EQ(describe_notion_failure(label, c.status, c.body), c.text) << c.status << " " << c.body;
  }
}

// Follows connection records from raw JSON to the sorted list. Ids may be integers or decimal
// strings, and each kind of bad id has its own message.
TEST(NotionRecords, ConnectionIdsSettingsNamesAndOrder) {
  // Strings may carry a sign or leading zeros, so "0042" gives 42, but a space, a fraction or a
  // lone sign is refused. The number 4.0 is refused although it is whole, because it is stored as
  // a float, and 18446744073709551615 because it is beyond the signed 64-bit maximum of
  // 9223372036854775807.
  for (const auto& [value, expected] : std::vector<std::pair<json, Result<std::int64_t>>>{
           {json(42), 42},
           {json("0042"), 42},
           {json("+7"), 7},
           {json("-3"), -3},
           {json("4.2"), fail("invalid string connection id")},
           {json("-"), fail("invalid string connection id")},
           {json(""), fail("invalid string connection id")},
           {json(" 1"), fail("invalid string connection id")},
           {json("99999999999999999999"), fail("invalid string connection id")},
           {json(4.0), fail("invalid numeric connection id")},
           {json(18446744073709551615ull), fail("invalid numeric connection id")},
           {json(true), fail("unsupported connection id type")},
           {json(nullptr), fail("unsupported connection id type")},
       }) {
    EXPECT_EQ(notion_connection_id_from_value(value), expected) << value.dump();
  }

  // The records vary one thing at a time: the provider key in both spellings, an id as text,
  // another provider, a name found only in the settings, a capitalised status, and names that are
  // blank or padded.
  auto read = read_integration_connections(R"([
    {"id":1,"provider_id":"notion","status":"paused","name":"b"},
    {"id":"2","providerId":"notion","status":"paused","name":"A"},
    {"id":3,"provider_id":"slack","status":"active"},
    {"id":4,"provider_id":"notion","status":"syncing","settings":{"workspaceName":{"value":"Zeta","x":1}}},
    {"id":5,"provider_id":"notion","status":"Active","name":"   "},
    {"id":6,"provider_id":"notion","status":"active","name":" z "}
  ])");
  ASSERT_TRUE(read) << read.error().message;
  std::vector<NotionConnection> connections;
  // The conversion yields an optional, and empty results are skipped. Of the six records five
  // remain, since the slack one, id 3, does not reach the list.
  for (const auto& r : *read)
    if (auto c = notion_connection_from_response(r)) connections.push_back(*c);
  sort_notion_connections(connections);
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& c : connections) order.emplace_back(c.id, c.name);
  // Status outranks name: "z" and "Zeta" come before "A". Within the last three, names compare
  // without regard to case, since a byte comparison would put "Notion" ahead of "b". The blank
  // name of id 5 has become "Notion", and " z " has been trimmed.
  EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::string>>{{6, "z"}, {4, "Zeta"}, {2, "A"}, {1, "b"}, {5, "Notion"}}));
  // Id 4 has no name of its own, so the workspace name from its settings serves as both. The extra
  // "x" beside the value does no harm.
  EXPECT_EQ(connections[1].workspace_name, "Zeta");
  EXPECT_FALSE(connections[4].workspace_name);
  // Index 4 is id 5, whose status is "Active": the match is case-sensitive, so the capital letter
  // makes it inactive.
  EXPECT_FALSE(connections[4].is_active);

  // Settings may be left out, as in most of the records above, but an explicit null fails the
  // read.
  EXPECT_FALSE(read_integration_connections(R"([{"id":1,"provider_id":"notion","status":"a","settings":null}])"));
  EXPECT_FALSE(read_integration_connections(R"({"id":1})"));
  // One bad id fails the whole read, and the message comes back bare; list_notion_connections puts
  // its own prefix in front.
  EXPECT_EQ(read_integration_connections(R"([{"id":true,"provider_id":"notion","status":"a"}])").error().message,
            "unsupported connection id type");
}

TEST(NotionRecords, PageSummariesAndTitles) {
  // Builds the smallest page object and lays the extra members over it; update() replaces a key
  // that is already there.
  auto page = [](json extra) {
    json p = {{"object", "page"}, {"id", "p"}};
    p.update(extra);
    return p;
  };
  // Builds a rich-text array with one object per string. The double braces matter: with a single
  // pair nlohmann would append a two-element array instead of an object.
  auto rich = [](std::vector<std::string> texts) {
    json a = json::array();
    for (auto& t : texts) a.push_back({{"plain_text", t}});
    return a;
  };
  // nlohmann::json keeps object keys sorted, so property "A" is met before "B" although "B" is
  // written first.
  EXPECT_EQ(extract_notion_page_title(page({{"properties",
                                            {{"B", {{"type", "title"}, {"title", rich({"From B"})}}},
                                             {"A", {{"type", "title"}, {"title", rich({"From A"})}}}}}})),
            "From A");
  // The first property of type title settles the matter. As "A" holds no array, the result is
  // empty, and neither "B" nor the page's own title is used instead.
  EXPECT_EQ(extract_notion_page_title(page({{"properties",
                                            {{"A", {{"type", "title"}, {"title", "not an array"}}},
                                             {"B", {{"type", "title"}, {"title", rich({"From B"})}}}}},
                                           {"title", rich({"Page"})}})),
            std::nullopt);
  // Pieces are joined without a separator; the space in the result belongs to "Hello ".
  EXPECT_EQ(extract_notion_page_title(page({{"title", rich({"Hello ", "World"})}})), "Hello World");
  EXPECT_EQ(extract_notion_page_title(page({{"title", rich({"  ", " "})}})), std::nullopt);

  // With no title anywhere the page still converts. Comparing the dumped text pins the key order
  // too, and shows that a missing edit time is written as null, not dropped.
  auto summary = notion_page_from_value(page({{"url", "u"}, {"icon", {{"type", "emoji"}, {"emoji", "x"}}}}));
  ASSERT_TRUE(summary);
  EXPECT_EQ(notion_page_reply(*summary).dump(),
            R"({"id":"p","title":"Untitled","url":"u","icon_emoji":"x","last_edited_time":null})");
  // Objects other than pages, and pages whose id is not text, give an empty result that a caller
  // can skip.
  EXPECT_FALSE(notion_page_from_value(json{{"object", "database"}, {"id", "d"}}));
  EXPECT_FALSE(notion_page_from_value(json{{"object", "page"}, {"id", 3}}));
  // A reply without "pages" counts as no results, not as a parse failure.
  EXPECT_TRUE(read_notion_pages_response("{}")->empty());
  EXPECT_TRUE(read_notion_export_response(R"({"notionPageId":"a","notionPageUrl":"b","extra":1})"));
  // A position of 0 means the message begins with this text; whatever the parser appends after it
  // is left open.
  EXPECT_EQ(read_notion_export_response(R"({"notionPageUrl":"b"})").error().message.find("missing field `notionPageId`"),
            0u);
}

// Runs the Notion calls of a real app against the fake cloud. Nothing on the manual runtime
// advances by itself, so each call goes through run(), which pumps until it ends. Tests start
// signed out and call signed_in() when they need a user.
class NotionClientTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  // The pump works on pumped_runtime, so it must be set before the first run(). The members are
  // already built when this body runs, which is why fake and cloud can be used here.
  NotionClientTest() {
    pumped_runtime = runtime.get();
    fake.accept_any_token();
    cloud.manage(app);
  }
  // A destructor's body runs before the members are destroyed, so the runtime stops while fake,
  // cloud and tokens still exist.
  ~NotionClientTest() override { runtime->stop(); }

  // Spawns the task, pumps until its handle reports the end, then collects the result. By then the
  // join has nothing left to wait for.
  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }
  void signed_in() { tokens = ql::test::sign_in(app, "tok", std::string("ws-1")); }
  // A success is rendered as "<ok: ...>", so an unexpected one fails the comparison and shows the
  // reply it gave.
  std::string error_of(const Result<nlohmann::ordered_json>& r) { return r ? "<ok: " + r->dump() + ">" : r.error().message; }
  // Gives the body of the latest request to the path. With no request it returns JSON null, so a
  // comparison fails cleanly where back() on an empty list would be undefined.
  json body_sent(std::string_view path) {
    auto requests = fake.requests_to(path);
    if (requests.empty()) return nullptr;
    return json::parse(requests.back().body);
  }

  // Declared before cloud, which is built from it; members are destroyed in reverse, so cloud goes
  // first.
  ql::test::FakeCloud fake;
  ql::test::FakeCloudServices cloud{app, fake};
  std::shared_ptr<ql::test::FixedAccessTokens> tokens;
};

TEST_F(NotionClientTest, AnExportSendsTheTrimmedDocumentAsTheUserOfTheWorkspace) {
  signed_in();
  fake.server().on("POST", std::string(kExportPath),
                   FakeReply::json(200, R"({"notionPageId":"np","notionPageUrl":"https://notion.so/np"})"));
  // The four values are the page reference, the markdown, the title and the connection id.
  auto reply = run(create_notion_page(
      *cloud, {"https://notion.so/Page-0123ABCD456789ABCDEF0123456789AB", "  # Notes \n", std::nullopt, std::nullopt}));
  ASSERT_TRUE(reply) << reply.error().message;
  // The cloud answers in camel case, and the reply to the caller is renamed to snake case.
  EXPECT_EQ(reply->dump(), R"({"page_id":"np","page_url":"https://notion.so/np"})");
  auto request = fake.requests_to(kExportPath).back();
  EXPECT_EQ(request.headers.get("authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(request.headers.get("x-quillory-organization-key"), std::optional<std::string_view>("ws-1"));
  EXPECT_EQ(request.headers.get("content-type"), std::optional<std::string_view>("application/json"));
  // The whole body is compared, so a missing connection id must leave the key out, not send null.
  // A missing title becomes "Untitled Document".
  EXPECT_EQ(body_sent(kExportPath),
            (json{{"title", "Untitled Document"}, {"markdown", "# Notes"}, {"parent_page_id", kPage}}));

  // A title that is given but blank is a different case from a missing one: "   " is trimmed to ""
  // and gets no default.
  ASSERT_TRUE(run(create_notion_page(*cloud, {std::string(kPage), "m", "   ", 77})));
  EXPECT_EQ(body_sent(kExportPath),
            (json{{"title", ""}, {"markdown", "m"}, {"parent_page_id", kPage}, {"connection_id", 77}}));
}

// Each step removes one obstacle and keeps the bad page "nope", so the message shows which check
// runs next: sign-in, then workspace, then page reference.
TEST_F(NotionClientTest, ExportFailuresInTheOrderOfTheCall) {
  // Signed out: the context comes first, even before a bad page reference.
  EXPECT_EQ(error_of(run(create_notion_page(*cloud, {"nope", "m", std::nullopt, std::nullopt}))),
            "Not authenticated with Quillory");
  // A token with no workspace passes the sign-in check and stops at the workspace one.
  tokens = ql::test::sign_in(app, "tok", std::nullopt);
  EXPECT_EQ(error_of(run(create_notion_page(*cloud, {"nope", "m", std::nullopt, std::nullopt}))),
            "API error: No workspace selected. Select a workspace in Settings > Account.");
  (*platform::open_app_settings_file(app, "settings.json"))->set("selected_workspace", "ws-1");
  EXPECT_EQ(error_of(run(create_notion_page(*cloud, {"nope", "m", std::nullopt, std::nullopt}))),
            "Enter a valid Notion page URL or page ID");
  // All three refusals happened before any export request was sent.
  EXPECT_TRUE(fake.requests_to(kExportPath).empty());

  // A 200 whose body lacks the page address still counts as a failed push. Installing a new reply
  // on the same route replaces the previous one, which the steps below rely on.
  fake.server().on("POST", std::string(kExportPath), FakeReply::json(200, R"({"notionPageId":"np"})"));
  const auto missing = error_of(run(create_notion_page(*cloud, {std::string(kPage), "m", std::nullopt, std::nullopt})));
  EXPECT_TRUE(missing.starts_with("Failed to push to Notion: failed to parse response: missing field `notionPageUrl`"))
      << missing;
  fake.server().on("POST", std::string(kExportPath), FakeReply::text(500, ""));
  EXPECT_EQ(error_of(run(create_notion_page(*cloud, {std::string(kPage), "m", std::nullopt, std::nullopt}))),
            "Failed to push to Notion (500 Internal Server Error)");
  fake.server().on("POST", std::string(kExportPath), FakeReply::json(403, R"({"message":"no"})"));
  EXPECT_EQ(error_of(run(create_notion_page(*cloud, {std::string(kPage), "m", std::nullopt, std::nullopt}))),
            "Not authenticated with Quillory");
}

TEST_F(NotionClientTest, SearchConnectAddressAndConnections) {
  signed_in();
  // The reply mixes in a database, which must be dropped, and a page without a title, which must
  // be kept as "Untitled"; hence two results from three objects.
  fake.server().on("POST", std::string(kSearchPath),
                   FakeReply::json(200, R"({"pages":[{"object":"database","id":"d"},
                     {"object":"page","id":"p1","title":[{"plain_text":"One"}]},{"object":"page","id":"p2"}]})"));
  auto pages = run(search_notion_pages(*cloud, "  plans ", 5));
  ASSERT_TRUE(pages) << pages.error().message;
  EXPECT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0]["title"], "One");
  EXPECT_EQ((*pages)[1]["title"], "Untitled");
  EXPECT_EQ(body_sent(kSearchPath), (json{{"query", "plans"}, {"connection_id", 5}}));

  // on_rest takes the path without its "/v3/rest/" prefix, while requests_to below needs the full
  // path.
  fake.on_rest("GET", "integration-providers/oauth2-url", FakeReply::json(200, R"({"url":"https://connect"})"));
  auto url = run(get_notion_oauth_url(*cloud));
  ASSERT_TRUE(url) << url.error().message;
  // The reply is a bare JSON string, so its dump includes the quotes.
  EXPECT_EQ(url->dump(), R"("https://connect")");
  EXPECT_EQ(fake.requests_to("/v3/rest/integration-providers/oauth2-url").back().query, "id=notion");

  // The id arrives as the text "8" and leaves as the number 8; the absent workspace name is
  // reported as null.
  fake.on_rest("GET", "integration-connections",
               FakeReply::json(200, R"([{"id":"8","provider_id":"notion","status":"active","name":"W"}])"));
  auto connections = run(list_notion_connections(*cloud));
  ASSERT_TRUE(connections) << connections.error().message;
  EXPECT_EQ(connections->dump(), R"([{"id":8,"name":"W","workspace_name":null,"status":"active","is_active":true}])");
  // A single bad record fails the whole list. The message gains two prefixes, one for the call and
  // one for the parse step.
  fake.on_rest("GET", "integration-connections", FakeReply::json(200, R"([{"id":4.0,"provider_id":"notion","status":"a"}])"));
  EXPECT_EQ(error_of(run(list_notion_connections(*cloud))),
            "Failed to load Notion connections: failed to parse response: invalid numeric connection id");
}

// The fake cloud program's own Notion routes (its state-backed mode), as a
// person tries them: the connect address leads to its page, which connects
// Notion, and the export's search and push then answer.
class NotionOnTheFakeCloudTest : public ::testing::Test, public ql::test::RealApp, public ql::test::ManualRuntimePump {
 protected:
  // Two settings work together here: use_local_ql selects the local environment, and the base
  // override points that environment at the fake's address.
  NotionOnTheFakeCloudTest() {
    pumped_runtime = runtime.get();
    fake.accept_any_token();
    cloud.manage(app);
    tokens = ql::test::sign_in(app, "tok", std::string("analytical-engines"));
    // The local environment, as a person points the program at the fake.
    (*platform::open_app_settings_file(app, "settings.json"))->set("use_local_ql", true);
    EXPECT_TRUE(cloud::set_local_api_base_override(fake.base_url()));
  }
  ~NotionOnTheFakeCloudTest() override { runtime->stop(); }
  template <class T>
  T run(Task<T> task) {
    auto handle = spawn<T>(runtime->executor(), std::move(task));
    EXPECT_TRUE(pump_until([&] { return handle.is_finished(); }));
    return runtime->block_on(handle.join());
  }
  std::string error_of(const Result<nlohmann::ordered_json>& r) { return r ? "<ok: " + r->dump() + ">" : r.error().message; }

  // Giving the fake a state makes it answer the Notion routes itself, so the test installs no
  // replies.
  ql::test::FakeCloud fake{ql::test::FakeCloudOptions{.state = *ql::test::FakeCloudState::from_seed("{}")}};
  ql::test::FakeCloudServices cloud{app, fake};
  // Built before the constructor body sets the override, and destroyed after the destructor body
  // has stopped the runtime.
  cloud::ScopedLocalApiBaseOverride keep_base;
  std::shared_ptr<ql::test::FixedAccessTokens> tokens;
};

TEST_F(NotionOnTheFakeCloudTest, ItsConnectPageConnectsNotionAndItsSearchAndExportAnswer) {
  // Having no connections is a success with an empty list, not an error. It is also the baseline
  // for the count of one after the connect page is opened.
  EXPECT_EQ(error_of(run(list_notion_connections(*cloud))), "<ok: []>");
  auto url = run(get_notion_oauth_url(*cloud));
  ASSERT_TRUE(url) << url.error().message;
  // An assertion, not an expectation, so the test ends here instead of fetching an address outside
  // the fake.
  ASSERT_TRUE(url->get<std::string>().starts_with(fake.base_url())) << url->dump();
  // Fetching the address is the step that creates the connection; the list read next depends on
  // it.
  auto opened = runtime->block_on(net::HttpClient().send(net::HttpRequest{.url = url->get<std::string>()}));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->status(), 200);
  auto connections = run(list_notion_connections(*cloud));
  ASSERT_TRUE(connections) << connections.error().message;
  ASSERT_EQ(connections->size(), 1u) << connections->dump();
  EXPECT_EQ((*connections)[0]["is_active"], true);
  EXPECT_EQ((*connections)[0]["workspace_name"], "Analytical Engines wiki");

  auto pages = run(search_notion_pages(*cloud, "notes", std::nullopt));
  ASSERT_TRUE(pages) << pages.error().message;
  std::vector<std::string> titles;
  for (const auto& page : *pages) titles.push_back(page["title"].get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"Meeting notes", "Weekly sync notes"}));
  // The page id and connection id come from the earlier replies, so the push also proves that
  // those ids can be fed back in.
  auto page = run(create_notion_page(*cloud, {(*pages)[0]["id"].get<std::string>(), "# Minutes", "Minutes",
                                              (*connections)[0]["id"].get<std::int64_t>()}));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_TRUE((*page)["page_url"].get<std::string>().starts_with("https://www.notion.so/")) << page->dump();
}

// A token store with one fixed answer, either an environment name or a failure, so a test can
// choose what the sign-in reports.
struct StoredEnvironment final : cloud::TokenStore {
  explicit StoredEnvironment(Result<std::string> answer) : answer(std::move(answer)) {}
  Result<std::string> stored_tokens_environment() const override { return answer; }
  Result<std::string> answer;
};

// The two sources disagree on purpose: the settings say staging and the stored tokens say
// production, so the result shows which one wins.
TEST_F(NotionClientTest, TheSignInsEnvironmentWinsOverTheSettings) {
  signed_in();
  auto settings = *platform::open_app_settings_file(app, "settings.json");
  settings->set("use_staging", true);
  cloud->environment.token_store->fill(std::make_shared<StoredEnvironment>(std::string("production")));
  auto context = run(resolve_notion_auth_context(*cloud));
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->environment, cloud::QuilloryEnvironment::Production);
  EXPECT_EQ(context->access_token, "tok");
  EXPECT_EQ(context->workspace_id, "ws-1");
}

TEST_F(NotionClientTest, WithoutReadableTokensTheSettingsChooseTheEnvironment) {
  signed_in();
  (*platform::open_app_settings_file(app, "settings.json"))->set("use_staging", true);
  // The failed read is not passed on to the caller; the context still resolves, with staging taken
  // from the settings.
  cloud->environment.token_store->fill(std::make_shared<StoredEnvironment>(fail("Not authenticated")));
  auto context = run(resolve_notion_auth_context(*cloud));
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->environment, cloud::QuilloryEnvironment::Staging);
}

TEST(MonotonicMillis, NeverGoesBack) {
  const auto first = monotonic_millis();
  // Equality is allowed because both readings can fall within the same millisecond.
  EXPECT_LE(first, monotonic_millis());
}

}  // namespace
}  // namespace ql::notion
