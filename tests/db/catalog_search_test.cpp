// Search of the local copy of the cloud search catalogue
// (db/catalog_search.hpp).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "db/catalog_search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;
using Ids = std::vector<std::string>;

// `printf 'user-42' | sha256sum`
constexpr const char* kUser42Key = "6d894aa3ee802549d7f340e7c1cf0d1c1cb14cd84f768d92ffaa6785337c4997";

// One catalogue row to store. The participants, companies and tags are JSON arrays held as text,
// and an absent display_ts is stored as null.
struct CatalogRow {
  std::string type;
  std::string id;
  std::string title;
  std::optional<std::string> display_ts;
  std::string participants = "[]";
  std::string companies = "[]";
  std::string tags = "[]";
  std::optional<std::string> calendar_title;
  std::optional<std::int64_t> item_count;
};

class CatalogSearchTest : public DbTest {
 protected:
  Database db = open();
  CatalogScope scope = *catalog_scope("ws", "user-42", "production");

  // Fills the catalogue table and the full-text table separately. Word searches need the second,
  // while the substring fallback has to manage with the first, so a row missing from either would
  // make the two kinds of search disagree.
  void add(const CatalogRow& r, const CatalogScope& in) {
    auto done = run(db, [r, in](Connection& c) -> Result<void> {
      auto row = QL_TRY(c.prepare(
          "INSERT INTO cloud_search_catalog (workspace_id, user_id, environment, entity_type, entity_id, title, "
          "display_ts, participant_names, company_names, tags, calendar_title, item_count) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
      // The user_id column receives the hashed user_key from the scope, not the plain user id; a
      // row stored under the plain id would not belong to the scope being searched.
      row.bind_all(in.workspace_id, in.user_key, in.environment, r.type, r.id, r.title, r.display_ts, r.participants,
                   r.companies, r.tags, r.calendar_title, r.item_count);
      QL_TRY(row.execute());
      auto fts = QL_TRY(c.prepare(
          "INSERT INTO cloud_search_catalog_fts (workspace_id, user_id, environment, entity_type, entity_id, title, "
          "participant_names, company_names, company_domains, collection_names, tags, calendar_title) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '[]', '[]', ?9, ?10)"));
      // The index gets no display_ts or item_count, so those values are held only in the catalogue
      // table.
      fts.bind_all(in.workspace_id, in.user_key, in.environment, r.type, r.id, r.title, r.participants, r.companies,
                   r.tags, r.calendar_title);
      QL_TRY(fts.execute());
      return {};
    });
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(done) << done.error().message;
  }
  void add(const CatalogRow& r) { add(r, scope); }

  // A failed search fails the test and then yields an empty list, so callers can go on without
  // checking for an error.
  std::vector<CloudSearchCatalogEntry> search(const std::string& query, std::optional<std::int64_t> limit,
                                              const CatalogScope& in) {
    auto found = rt->block_on(search_catalog_entries(db, in, query, limit));
    EXPECT_TRUE(found) << found.error().message;
    return found ? *found : std::vector<CloudSearchCatalogEntry>{};
  }
  // Leaving out the limit passes nullopt on, which the search treats as 40.
  Ids ids(const std::string& query, std::optional<std::int64_t> limit = std::nullopt) {
    return ids_in(query, limit, scope);
  }
  Ids ids_in(const std::string& query, std::optional<std::int64_t> limit, const CatalogScope& in) {
    Ids out;
    for (const auto& e : search(query, limit, in)) out.push_back(e.entity_id);
    return out;
  }
  // `n` rows of `type`, ids <prefix>01.., display_ts one day apart from
  // 2025-01-<first day>.
  void add_many(const std::string& type, const std::string& prefix, int n, int first_day) {
    // Higher i means older, in steps of two days: with first_day 3, the last row gets day 03 and
    // the one before it day 05. Two lists that start one day apart therefore interleave with no
    // equal dates.
    for (int i = 1; i <= n; ++i) {
      add({type, fmt::format("{}{:02}", prefix, i), fmt::format("{} {}", type, i),
           fmt::format("2025-01-{:02}T00:00:00Z", first_day + 2 * (n - i))});
    }
  }
};

TEST_F(CatalogSearchTest, TheScopeTrimsItsIdsHashesTheUserAndRefusesBlankOnes) {
  auto trimmed = catalog_scope("  ws\t", " user-42\n", "staging");
  ASSERT_TRUE(trimmed);
  // The user id is trimmed before hashing; with its blanks left in, the digest would differ from
  // the key for plain user-42.
  EXPECT_EQ(*trimmed, (CatalogScope{"ws", kUser42Key, "staging"}));
  EXPECT_EQ(catalog_account_key("user-42"), kUser42Key);
  // Either part being blank is enough to refuse the scope, and the ideographic space U+3000 counts
  // as blank too.
  for (auto [workspace, user] : {std::pair{"   ", "u"}, std::pair{"w", " \u3000 "}, std::pair{"", ""}}) {
    auto refused = catalog_scope(workspace, user, "production");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Cloud search catalog scope must be complete");
  }
  EXPECT_EQ(catalog_search_limit(std::nullopt), 40);
  // Limits are clamped to 1 through 100, so zero and negative values still ask for one row.
  EXPECT_EQ(catalog_search_limit(0), 1);
  EXPECT_EQ(catalog_search_limit(-7), 1);
  EXPECT_EQ(catalog_search_limit(1000), 100);
  // The quota is a quarter of the limit rounded up: 40 gives 10, 5 gives 2, and 1 still gives 1.
  EXPECT_EQ(catalog_type_quota(40), 10);
  EXPECT_EQ(catalog_type_quota(1), 1);
  EXPECT_EQ(catalog_type_quota(5), 2);
}

// With no words the newest of each type lead, rank by rank, up to a
// quarter of the limit each; the rest follows by recency.
TEST_F(CatalogSearchTest, AnEmptyQueryInterleavesTheNewestOfEachTypeThenGoesByRecency) {
  // Folders on odd days, recordings on even days: f01 newest folder, r01
  // newest recording, f01 newer than r01.
  add_many("folder", "f", 20, 3);
  // Starting one day earlier than the folders makes each recording one day older than the folder
  // of the same number.
  add_many("recording", "r", 20, 2);

  Ids want;
  // Limit 40 gives each type a quota of 10, so ranks 1 to 10 alternate by type.
  for (int i = 1; i <= 10; ++i) {
    want.push_back(fmt::format("f{:02}", i));
    want.push_back(fmt::format("r{:02}", i));
  }
  // Past the quota recency alone decides. The order still alternates because f11 is a day newer
  // than r11, which is a day newer than f12.
  for (int i = 11; i <= 20; ++i) {
    want.push_back(fmt::format("f{:02}", i));
    want.push_back(fmt::format("r{:02}", i));
  }
  EXPECT_EQ(ids("", 40), want);
  EXPECT_EQ(ids("  \t", std::nullopt), want);
  EXPECT_EQ(ids("", 1), Ids{"f01"});
  EXPECT_EQ(ids("", 0), Ids{"f01"});

  // Another type ranks in its place; a missing display_ts goes last.
  add({"person", "p1", "Zed", std::nullopt});
  // Older than all other dated rows, yet it comes second below because it is the best of its type.
  add({"company", "c1", "Acme", "2024-01-01T00:00:00Z"});
  add({"team", "t1", "Team", "2030-01-01T00:00:00Z"});
  // Limit 8 gives a quota of 2. The first rank takes one row of each type in a fixed type order,
  // so t1 comes fifth although it is the newest. Then f02 and r02 fill the second rank, and the
  // last place goes by recency to f03.
  EXPECT_EQ(ids("", 8), (Ids{"f01", "c1", "p1", "r01", "t1", "f02", "r02", "f03"}));
}

TEST_F(CatalogSearchTest, WordsMatchAsPrefixesAcrossNamesIgnoringAccentsAndStayInTheirScope) {
  add({"recording", "kick", "Kickoff with Renée", "2025-01-01T00:00:00Z", R"(["Renée Dupont","Bob"])",
       R"(["Acme"])", R"(["plan"])", "Weekly planning"});
  add({"company", "acme", "Acme Corp", "2025-01-02T00:00:00Z"});
  add({"person", "renee", "Renee Dupont", "2025-01-03T00:00:00Z"});
  // Each foreign scope differs from the fixture's in one part only, the user here and the
  // environment below, so a search that ignored either part would return a foreign row.
  const CatalogScope other_user = *catalog_scope("ws", "other", "production");
  const CatalogScope staging = *catalog_scope("ws", "user-42", "staging");
  add({"recording", "hidden", "Acme secret", "2025-01-04T00:00:00Z"}, other_user);
  add({"recording", "staged", "Acme staged", "2025-01-04T00:00:00Z"}, staging);

  // Used where only the set of matches matters, so those checks do not depend on rank.
  const auto sorted = [](Ids v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(ids("renee")), (Ids{"kick", "renee"}));  // "Renée" is indexed without its accent
  EXPECT_EQ(ids("acme plan"), Ids{"kick"});                 // both words, in different names
  EXPECT_EQ(sorted(ids("dup")), (Ids{"kick", "renee"}));
  EXPECT_EQ(ids("weekl"), Ids{"kick"});
  EXPECT_EQ(ids("zzz"), Ids{});
  // Order counts here: the company has the word in its title, the recording only among its company
  // names.
  EXPECT_EQ(ids("acme"), (Ids{"acme", "kick"}));
  EXPECT_EQ(ids_in("acme", std::nullopt, staging), Ids{"staged"});
  EXPECT_EQ(ids_in("acme", std::nullopt, other_user), Ids{"hidden"});

  // A title weighs more than tags; equal ranks go newest first.
  add({"folder", "tag-old", "Misc", "2024-01-01T00:00:00Z", "[]", "[]", R"(["zephyr"])"});
  add({"folder", "title", "Zephyr", "2024-01-01T00:00:00Z"});
  add({"folder", "tag-new", "Misc", "2024-02-01T00:00:00Z", "[]", "[]", R"(["zephyr"])"});
  // The title row and tag-old share a date, so only weight can separate them, and tag-new is newer
  // yet still comes after the title. Between the two tag rows the date decides.
  EXPECT_EQ(ids("zeph"), (Ids{"title", "tag-new", "tag-old"}));
  EXPECT_EQ(ids("zeph", 2), (Ids{"title", "tag-new"}));

  // The entry as written for the front end: absent optional fields left out.
  auto found = search("kickoff", std::nullopt, scope);
  ASSERT_EQ(found.size(), 1u);
  // The subtitle joins the participants, and the keywords run in the order participants,
  // companies, tags, calendar title. The unset item count leaves no key behind.
  EXPECT_EQ(catalog_entry_to_json(found[0]).dump(),
            R"({"entityType":"recording","entityId":"kick","title":"Kickoff with Renée","subtitle":"Renée Dupont, Bob",)"
            R"("keywords":["Renée Dupont","Bob","Acme","plan","Weekly planning"],"displayTs":"2025-01-01T00:00:00Z"})");
  auto company = search("corp", std::nullopt, scope);
  ASSERT_EQ(company.size(), 1u);
  // With no participants the subtitle is left out, but keywords stays as an empty array.
  EXPECT_EQ(catalog_entry_to_json(company[0]).dump(),
            R"({"entityType":"company","entityId":"acme","title":"Acme Corp","keywords":[],)"
            R"("displayTs":"2025-01-02T00:00:00Z"})");
}

TEST_F(CatalogSearchTest, WithoutTheIndexTheWholeQueryIsASubstringWithLiteralWildcards) {
  add({"folder", "pct", "Growth 50% plan", "2025-01-01T00:00:00Z"});
  add({"folder", "num", "Growth 500 plan", "2025-01-02T00:00:00Z"});
  add({"folder", "under", "a_b notes", "2025-01-03T00:00:00Z"});
  add({"folder", "axb", "axb notes", "2025-01-04T00:00:00Z"});
  add({"recording", "tagged", "Standup", "2025-01-05T00:00:00Z", "[]", "[]", R"(["GROWTH 50%"])"});
  // Only the index goes; the catalogue rows stay, so word searches must fall back to matching them
  // directly.
  exec(db, "DROP TABLE cloud_search_catalog_fts");

  const auto mark = db::test::log_mark();
  // As a wildcard the percent sign would also let "Growth 500 plan" match, so the absence of num
  // shows that it is taken literally.
  EXPECT_EQ(ids("50%"), (Ids{"tagged", "pct"}));
  // The query is trimmed, and the underscore is literal too, or axb would match as well.
  EXPECT_EQ(ids(" a_b "), Ids{"under"});
  EXPECT_EQ(ids("growth 50"), (Ids{"tagged", "num", "pct"}));  // the whole query as one piece, any ASCII case
  EXPECT_EQ(ids("growth 50", 1), Ids{"tagged"});
  const auto lines = db::test::log_lines_since(mark);
  // Four word searches ran since the mark, and each must log its fallback once.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("Cloud metadata FTS query failed; using LIKE fallback: ") !=
                                       std::string::npos &&
                                   l.find("no such table") != std::string::npos;
                          }),
            4);
  // The empty query does not need the index.
  EXPECT_EQ(ids("", 2), (Ids{"axb", "tagged"}));
}

}  // namespace
}  // namespace ql::db
