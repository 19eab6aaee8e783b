// The offline search catalogue: its rows built from a harvest, the scope's
// replacement in one transaction (and what a failure half-way leaves), and
// the sync against the fake cloud, which writes only a complete harvest.

#include "workspace/catalog_sync.hpp"

#include <gtest/gtest.h>

#include "db/catalog_replace.hpp"
#include "db/search.hpp"
#include "support/net/fake_cloud.hpp"
#include "workspace/catalog_rows.hpp"
#include "workspace/workspace_cloud.hpp"

namespace ql::workspace::test {
namespace {

using nlohmann::json;
using ql::test::FakeGraphQlAnswer;
using ql::test::FakeGraphQlCall;
using ql::test::FakeReply;

// Tests the catalogue from the inside out: rows built from hand-made cards, then their replacement
// in a real database, then the whole sync against fake cloud replies. The database cases read the
// tables back through `stored`, which also checks the full-text index against the row table.
// Refused writes are shown to be harmless by comparing that reading with what an earlier
// successful write left. Cards made here share one creation time, which stands in when a card has
// no display time.
cloud::CloudRecordingCard card(std::string id, std::optional<std::string> display_ts) {
  cloud::CloudRecordingCard c;
  c.id = std::move(id);
  c.publicId = "pub-" + c.id;
  c.title = "Call " + c.id;
  c.createdAt = "2024-01-01T00:00:00+00:00";
  c.displayTs = std::move(display_ts);
  return c;
}

// The attendee's id differs from the person's: attendee "a7" carries person "7". The person row
// expected below is keyed "7", so people are merged by the person's id.
cloud::CloudRecordingParticipant attendee(std::string id, std::optional<std::string> first,
                                          std::optional<std::string> last) {
  cloud::CloudRecordingParticipant p;
  p.id = "a" + id;
  p.person = cloud::CloudPerson{id, std::move(first), std::move(last), {}, {}, {}, {}};
  return p;
}

TEST(CatalogRowsTest, PeopleAndCompaniesAreMergedAcrossRecordingsAndRowsComeInKeyOrder) {
  auto one = card("10", "2024-05-01T10:00:00+02:00");
  // Person 7 is listed twice in this recording, once with stray blanks. Person 8 has no usable
  // name, and the screen name set below does not make up for it: neither a person row nor a
  // participant name comes of it.
  one.attendees = {attendee("7", " Ada ", "Lovelace"), attendee("7", "Ada", "Lovelace"),
                   attendee("8", " ", std::nullopt)};
  one.attendees[2].screenName = cloud::CloudScreenName{std::string("s1"), "Guest", std::nullopt};
  one.companies = {{"c1", "Engines", std::nullopt, std::string("engines.example")}};
  // The two tags differ only in case and blanks, so they count as one, kept in the first one's
  // spelling without its blanks.
  one.tags = {{"t1", " Plan ", std::nullopt, false}, {"t2", "plan", std::nullopt, false}};
  auto two = card("9", "2024-05-01T09:30:00+00:00");
  two.attendees = {attendee("7", "ada", "lovelace")};
  // The same company under another name and without a domain; the row keeps "Engines" and its
  // domain from the first recording.
  two.companies = {{"c1", "Other name", std::nullopt, std::nullopt}};
  auto three = card("11", std::nullopt);
  three.attendees = {attendee("7", "Ada", "Lovelace")};
  three.calendarEvent = cloud::CloudRecordingCalendarEvent{"e1", {}, std::string("Weekly sync"), {}, {}, {}, {}, true};
  CloudFolder folder;
  folder.id = "3";
  folder.name = "Roadmap";
  folder.permission = "shared";
  folder.updatedAt = "2024-06-01T00:00:00+00:00";
  folder.recordingCount = 12;

  const auto rows = build_catalog_rows({one, two, three}, {folder});
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& row : rows) keys.emplace_back(row.entity_type, row.entity_id);
  // Ids sort as text, so recording "10" and "11" come before "9". The indexes used below rest on
  // this order: 3 is recording 10 and 4 is recording 11.
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{{"company", "c1"},
                                                                    {"folder", "3"},
                                                                    {"person", "7"},
                                                                    {"recording", "10"},
                                                                    {"recording", "11"},
                                                                    {"recording", "9"}}));
  const auto& company = rows[0];
  EXPECT_EQ(company.title, "Engines");
  EXPECT_EQ(company.company_domains, std::vector<std::string>{"engines.example"});
  // Two recordings name this company, yet its row carries no count; person and folder rows do.
  EXPECT_EQ(company.item_count, std::nullopt);
  const auto& person = rows[2];
  EXPECT_EQ(person.title, "Ada Lovelace");
  // Recordings are counted, not mentions: person 7 is listed four times over three recordings.
  EXPECT_EQ(person.item_count, std::optional<std::int64_t>(3));
  // 09:30Z is later than 10:00+02:00; the third recording's time is its
  // creation, earlier still.
  EXPECT_EQ(person.display_ts, std::optional<std::string>("2024-05-01T09:30:00+00:00"));
  const auto& recording = rows[3];
  EXPECT_EQ(recording.participant_names, (std::vector<std::string>{"Ada Lovelace"}));
  EXPECT_EQ(recording.tags, std::vector<std::string>{"Plan"});
  EXPECT_EQ(rows[4].display_ts, std::optional<std::string>("2024-01-01T00:00:00+00:00"));
  EXPECT_EQ(rows[4].calendar_title, std::optional<std::string>("Weekly sync"));
  EXPECT_EQ(rows[1].collection_names, std::vector<std::string>{"Roadmap"});
  EXPECT_EQ(rows[1].access, std::optional<std::string>("shared"));
  EXPECT_EQ(rows[1].item_count, std::optional<std::int64_t>(12));
}

class CatalogSyncTest : public WorkspaceCloudTest {
 protected:
  // Fatal gtest assertions cannot be used in a constructor, so a database that will not open is
  // reported by throwing, which fails the case before its body runs.
  CatalogSyncTest() {
    auto opened = runtime->block_on(db::open_database_in(*runtime, home.app_data()));
    if (!opened) throw std::runtime_error(opened.error().message);
    database.emplace(std::move(*opened));
  }

  // The scope's rows (type:id) and its sync record's count, or -1.
  using Stored = std::pair<std::vector<std::string>, std::int64_t>;
  // Reads the catalogue without regard to scope, so a row left under any scope would show up. The
  // count is -1 when there is no sync record and -2 when the record's count is null.
  Stored stored() {
    auto read = runtime->block_on(database->run([](db::Connection& c) -> Result<Stored> {
      Stored out{{}, -1};
      // Sorted by the joined key, so expected lists are written in text order, such as "folder:40"
      // before "recording:1".
      auto list = QL_TRY(c.prepare("SELECT entity_type || ':' || entity_id AS k FROM cloud_search_catalog ORDER BY 1"));
      for (const auto& r : QL_TRY(list.query_all())) out.first.push_back(r.text("k").value_or(""));
      auto fts = QL_TRY(c.prepare("SELECT count(*) AS n FROM cloud_search_catalog_fts"));
      const auto indexed = QL_TRY(fts.query_all());
      // A mismatch between the full-text index and the table turns the reading into an error, so
      // each call to `stored` checks the two against each other as well.
      if (indexed.at(0).integer("n") != static_cast<std::int64_t>(out.first.size()))
        return fail("the index is out of step");
      auto sync = QL_TRY(c.prepare("SELECT indexed_count AS n FROM cloud_search_catalog_sync"));
      for (const auto& r : QL_TRY(sync.query_all())) out.second = r.integer("n").value_or(-2);
      return out;
    }));
    // The message is streamed only when the expectation fails, so `error()` is not called on a
    // successful result.
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : Stored{};
  }

  // This hides the base fixture's `row`, which is why the reply handler below names
  // `WorkspaceCloudTest::row` in full.
  db::CloudSearchCatalogRow row(std::string type, std::string id) {
    db::CloudSearchCatalogRow r;
    r.entity_type = std::move(type);
    r.entity_id = std::move(id);
    r.title = "t";
    return r;
  }

  // Recording pages of `ids` with the first page's total, and the given
  // Collections.
  void cloud_holds(std::vector<std::vector<std::string>> pages, std::optional<int> total, json folders) {
    // The handler is called after this function has returned, so it holds its own copies of the
    // pages and the total.
    fake.on_rest("GET", "call/search", [pages, total](const net::ServerRequest& request) {
      const auto at = request.query.find("page=");
      // The query counts pages from 1 and the vector from 0. With two pages, page 1 answers
      // `hasMore` true and page 2 false; a page past the end would be an empty list.
      const auto page = std::stoul(request.query.substr(at + 5)) - 1;
      json body{{"ids", page < pages.size() ? pages[page] : std::vector<std::string>{}},
                {"page", page + 1},
                {"limit", 100},
                {"hasMore", page + 1 < pages.size()}};
      // Without a total the key is left out of the reply, not sent as null.
      if (total) body["totalCount"] = *total;
      return FakeReply::json(200, body.dump());
    });
    fake.hasura().on("QuilloryRecorder_RecordingsByIds", [](const FakeGraphQlCall& call) {
      json rows = json::array();
      // Answers with one row for each id asked for, in the order asked. `stoi` means the ids in
      // these cases have to be numbers written as text.
      for (const auto& id : call.variables["ids"])
        rows.push_back(WorkspaceCloudTest::row(std::stoi(id.get<std::string>())));
      return FakeGraphQlAnswer::with_data({{"interview", rows}});
    });
    // The aggregate always repeats the number of folders sent, so the cases here never set the two
    // at odds.
    const auto count = folders.size();
    fake.hasura().on(
        "QuilloryRecorder_Folders",
        FakeGraphQlAnswer::with_data({{"folder", folders}, {"folder_aggregate", {{"aggregate", {{"count", count}}}}}}));
  }
  Result<SearchCatalogSyncReply> sync() {
    // The user id is sent with blanks around it and is accepted; one made of blanks alone is
    // refused further down.
    return run(sync_search_catalog(*cloud, *database, {workspace(), " user-1 "}));
  }

  // Empty until the constructor has opened it. As a member of the derived fixture it is destroyed
  // before the base's parts, the runtime among them.
  std::optional<db::Database> database;
};

TEST_F(CatalogSyncTest, AFailureHalfwayThroughTheWriteLeavesThePreviousScopeAndRecord) {
  auto first = runtime->block_on(db::replace_search_catalog(*database, "org-1", "user-1", "production",
                                                            {row("recording", "1"), row("folder", "2")}));
  ASSERT_TRUE(first) << first.error().message;
  // The sync case below expects this same instant, so the stamp follows the test's clock and not
  // the machine's.
  EXPECT_EQ(first->synced_at, "2023-11-14T22:13:20+00:00");
  ASSERT_TRUE(runtime->block_on(database->run([](db::Connection& c) {
    // In SQLite, ABORT undoes just the statement that raised it and leaves the transaction open.
    // That the old rows survive therefore depends on the replacement rolling back the rest itself.
    return c.execute_script(
        "CREATE TRIGGER fail_mid_insert BEFORE INSERT ON cloud_search_catalog WHEN NEW.entity_id = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  })));
  // A good row stands before the failing one and another after it, so a write without a rollback
  // could leave "recording:5" behind. The reading below must show the first write's two rows and
  // its count of 2.
  auto failed = runtime->block_on(db::replace_search_catalog(
      *database, "org-1", " user-1 ", "production", {row("recording", "5"), row("recording", "boom"), row("x", "6")}));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("injected failure"), std::string::npos) << failed.error().message;
  EXPECT_EQ(stored(), (Stored{{"folder:2", "recording:1"}, 2}));

  // A scope part of blanks alone counts as missing, and it is refused even when there are no rows
  // to write.
  EXPECT_EQ(runtime->block_on(db::replace_search_catalog(*database, "org-1", "  ", "production", {})).error().message,
            "Cloud search catalog scope must be complete");
}

TEST_F(CatalogSyncTest, AHarvestThatIsCompleteReplacesTheScope) {
  // Two pages give 2 + 1 recordings, which matches the total of 3; with the one folder that makes
  // the 4 indexed entries expected below.
  cloud_holds({{"3", "2"}, {"1"}}, 3,
              json::array({{{"id", 40},
                            {"name", "Roadmap"},
                            {"permission", "shared"},
                            {"creator_id", 1},
                            {"created_at", "c"},
                            {"updated_at", "u"},
                            {"is_subfolder", false},
                            {"items_aggregate", {{"aggregate", {{"count", 2}}}}},
                            {"contained_in", nullptr},
                            {"items", json::array()}}}));
  auto reply = sync();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(reply->authenticated);
  // The reply returns the workspace id just as it was passed in, blanks included.
  EXPECT_EQ(reply->workspaceId, " org-1 ");
  EXPECT_EQ(reply->indexedCount, 4u);
  EXPECT_EQ(reply->syncedAt, std::optional<std::string>("2023-11-14T22:13:20+00:00"));
  EXPECT_EQ(stored(), (Stored{{"folder:40", "recording:1", "recording:2", "recording:3"}, 4}));
  // The second page says there is no more, so no third one is asked for.
  EXPECT_EQ(fake.requests_to("/v3/rest/call/search").size(), 2u);
}

TEST_F(CatalogSyncTest, ARecordingListedTwiceAgainstItsTotalKeepsThePreviousIndex) {
  cloud_holds({{"3", "2"}, {"1"}}, 3, json::array());
  ASSERT_TRUE(sync());
  // The state that each refused sync below, and the signed-out one, must leave as it is.
  const auto before = stored();

  // The list shifted between pages: "2" comes again and "1" is never seen.
  cloud_holds({{"3", "2"}, {"2"}}, 3, json::array());
  auto reply = sync();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "Recording history changed while Quillory history was syncing (expected 3, received 2 unique items); "
            "keeping the previous offline index");
  EXPECT_EQ(stored(), before);

  cloud_holds({{"3", "2"}, {}}, std::nullopt, json::array());
  // Takes over the search route from the call above. Page 1 holds one id, later pages are empty,
  // and all of them claim that more follows; the sync has to stop at the empty page with an error
  // and not ask on without end.
  fake.on_rest("GET", "call/search", [](const net::ServerRequest& request) {
    // The "&" keeps page 10 and its like from passing for page 1.
    const bool first = request.query.starts_with("page=1&");
    return FakeReply::json(
        200, json{{"ids", first ? json{"3"} : json::array()}, {"page", 1}, {"limit", 100}, {"hasMore", true}}.dump());
  });
  EXPECT_EQ(sync().error().message, "Recording search pagination stopped before completion");
  EXPECT_EQ(run(sync_search_catalog(*cloud, *database, {workspace(), "  "})).error().message,
            "A stable Quillory user ID is required");
  // Comes last because the failures above need a session. Being signed out is not an error: the
  // reply succeeds with `authenticated` false and no sync time, and the index stays.
  sign_out();
  auto signed_out = sync();
  ASSERT_TRUE(signed_out);
  EXPECT_FALSE(signed_out->authenticated);
  EXPECT_EQ(signed_out->syncedAt, std::nullopt);
  EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace ql::workspace::test
