// The library's combined search through the command surface.

#include <gtest/gtest.h>

#include <fmt/format.h>


#include "db/search.hpp"
#include "library_fixture.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

struct LibrarySearchTest : LibraryTest {
  std::vector<std::string> ids(const std::string& query, std::int64_t limit) {
    return LibraryTest::ids("search_all_recordings", json{{"query", query}, {"limit", limit}});
  }
};

// With no metadata match, the reply is the plain full-text statement's rows
// in its order: bm25 with the library's weights, equal ranks newest first.
// Recordings come in groups of equal texts, so ranks tie, across the cut too.
TEST_F(LibrarySearchTest, FullTextPartEqualsThePlainStatementWithTies) {
  const std::vector<std::array<const char*, 2>> texts = {
      {"budget review", "the harbour plan and the harbour budget"},
      {"", "harbour"},
      {"harbour notes", "a long talk about the plan for the harbour front and more"},
  };
  for (int i = 0; i < 36; ++i) {
    const int minute = (i * 7) % 36;
    const auto& t = texts[static_cast<std::size_t>(i % 3)];
    add(fmt::format("r{:02}", i), fmt::format("2025-05-01T10:{:02}:00Z", minute), "weekly sync", t[0], t[1]);
  }
  for (const char* query : {"harbour", "harb plan", "Harbour"}) {
    const auto match = db::fts_match_query(query);
    ASSERT_TRUE(match);
    for (std::int64_t limit : {1, 5, 12, 13, 30, 200}) {
      std::string quoted;
      for (char ch : *match) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
      const auto want = sql_ids(fmt::format(
          "SELECT recordings.id FROM recordings JOIN recordings_fts ON recordings_fts.id = recordings.id "
          "WHERE recordings_fts MATCH '{}' ORDER BY bm25(recordings_fts, 0.0, 8.0, 3.0, 2.0), "
          "recordings.created_at DESC LIMIT {}",
          quoted, limit));
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(ids(query, limit), want) << query << " limit " << limit;
    }
  }
}

// Metadata matches first (newest first), then the full-text matches, each
// recording once; an empty query lists the newest rows of every kind; the
// limit is clamped to 1..200.
TEST_F(LibrarySearchTest, MetadataMatchesComeFirstAndEachRecordingOnce) {
  add("old-title", "2025-01-01T09:00:00Z", "Harbour kickoff", "", "nothing here");
  add("new-title", "2025-03-01T09:00:00Z", "harbour sync", "", "the harbour harbour harbour");
  add("text-only", "2025-02-01T09:00:00Z", "weekly", "", "harbour harbour harbour harbour");
  add("snippet", "2025-04-01T09:00:00Z", "note", "", "harbour", "snippet");
  add("other", "2025-05-01T09:00:00Z", "weekly", "", "nothing");
  EXPECT_EQ(ids("harbour", 50), (std::vector<std::string>{"new-title", "old-title", "text-only", "snippet"}));
  EXPECT_EQ(ids("harbour", 0), (std::vector<std::string>{"new-title"}));
  EXPECT_EQ(ids("  \t ", 3), (std::vector<std::string>{"other", "snippet", "new-title"}));
  EXPECT_EQ(ids("zzz", 50), std::vector<std::string>{});
}

// Without the full-text index the search still answers, by substring over
// notes and transcripts too, and says so in the log.
TEST_F(LibrarySearchTest, FallsBackToTheSubstringSearchWithoutTheFullTextIndex) {
  add("a", "2025-01-01T09:00:00Z", "weekly", "", "the harbour front");
  add("b", "2025-02-01T09:00:00Z", "weekly", "", "nothing");
  ASSERT_TRUE(runtime->block_on(database->run([](db::Connection& c) {
    return c.execute_script("DROP TABLE recordings_fts");
  })));
  const int before = count_logged("Recording FTS query failed; using LIKE fallback: ");
  EXPECT_EQ(ids("arbou", 10), (std::vector<std::string>{"a"}));
  EXPECT_EQ(count_logged("Recording FTS query failed; using LIKE fallback: "), before + 1);
}

// Every recording of a project whose texts hold the query comes first,
// newest first, with the recordings whose own metadata match; then the
// full-text matches; at most 200.
TEST_F(LibrarySearchTest, ProjectRecordingsLeadAndTheLimitStopsAtTwoHundred) {
  recordings::StoragePreferences preferences;
  preferences.projects = {{"p-acme", "Acme", "Client work", "acme"}, {"p-other", "Other", "", "other"}};
  ASSERT_TRUE(recordings::save_storage_preferences(settings, preferences));
  const auto in_folder = [&](const std::string& id, const std::string& at, const std::string& folder) {
    auto r = recording(id, at, "Weekly sync", "", "nothing to see");
    r.folder_id = folder;
    insert(r);
  };
  in_folder("acme-old", "2025-01-01T09:00:00Z", "p-acme");
  in_folder("acme-new", "2025-03-01T09:00:00Z", "p-acme");
  in_folder("other", "2025-04-01T09:00:00Z", "p-other");
  add("title-hit", "2025-02-01T09:00:00Z", "ACME kickoff", "", "acme acme");
  add("text-weak", "2025-05-01T09:00:00Z", "Weekly", "", "we met acme once in a long talk about many other things");
  add("text-strong", "2025-06-01T09:00:00Z", "Weekly", "acme", "acme acme acme");

  EXPECT_EQ(ids("acme", 50),
            (std::vector<std::string>{"acme-new", "title-hit", "acme-old", "text-strong", "text-weak"}));
  // Both words must hold for the folder too: the description has "client".
  EXPECT_EQ(ids("acme client", 50), (std::vector<std::string>{"acme-new", "acme-old"}));
  EXPECT_EQ(ids("acme", 2), (std::vector<std::string>{"acme-new", "title-hit"}));

  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
       "INSERT INTO recordings (id, created_at, visited_at, title) SELECT printf('bulk-%03d', i), "
       "printf('2024-01-01T00:%02d:%02d+00:00', i / 60, i % 60), '2024-01-01T00:00:00+00:00', 'acme bulk' FROM n");
  EXPECT_EQ(ids("acme", 500).size(), 200u);
  EXPECT_EQ(ids("acme", 500).front(), "acme-new");
}

// The plain searches and folder listings reach their statements: the
// kind, the folder and the substring as typed.
TEST_F(LibrarySearchTest, PlainSearchesAndFolderListingsSelectTheirRows) {
  auto in_a = recording("in-a", "2025-01-02T09:00:00Z", "Budget in a", "n", "t");
  in_a.folder_id = "a";
  insert(in_a);
  add("main", "2025-01-01T09:00:00Z", "budget main", "notes", "words");
  add("snip", "2025-01-03T09:00:00Z", "Snippet", "budget dictated", "", "snippet");
  using Ids = std::vector<std::string>;
  EXPECT_EQ(LibraryTest::ids("search_recordings", json{{"query", "BUDGET"}, {"limit", -1}}), (Ids{"in-a", "main"}));
  EXPECT_EQ(LibraryTest::ids("search_recordings_in_main_folder", json{{"query", "budget"}, {"limit", 10}}),
            Ids{"main"});
  EXPECT_EQ(LibraryTest::ids("search_recordings_in_folder", json{{"folderId", "a"}, {"query", "b_dget"}, {"limit", 10}}),
            Ids{"in-a"});
  EXPECT_EQ(LibraryTest::ids("search_snippets", json{{"query", "budget"}, {"limit", 10}}), Ids{"snip"});
  EXPECT_EQ(LibraryTest::ids("list_recordings_in_main_folder", json{{"limit", 10}}), Ids{"main"});
  auto listed = answer("list_recordings_in_folder", json{{"folderId", "a"}, {"limit", 10}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "in-a");
  EXPECT_EQ(listed[0]["transcript"], nullptr);
  EXPECT_EQ(listed[0]["notes"], "");
  EXPECT_EQ(answer("search_recordings", json{{"query", "budget"}, {"limit", 0}}), json::array());
}

}  // namespace
}  // namespace ql::commands::test
