#include "db/fts_rank.hpp"

#include <gtest/gtest.h>

#include "db/search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

// ql_bm25 gives bm25's doubles bit for bit on every matching row, for every
// form of match expression and of weights.
TEST_F(DbTest, RankFunctionEqualsBm25OnEveryRow) {
  auto db = open();
  db::test::WordPicker pick({"meet", "meeting", "meter", "budget", "plan", "planning", "planet", "road", "roadmap",
                             "annual", "an", "café", "Meet", "ROAD"},
                            5);
  std::string script = "BEGIN;";
  for (int i = 0; i < 400; ++i) {
    script += "INSERT INTO recordings (id, title, notes, transcript) VALUES ('r" + std::to_string(i) + "', '" +
              pick(1 + i % 4) + "', '" + pick(i % 7) + "', '" + pick(3 + i % 29) + "');";
  }
  exec(db, script + "COMMIT;");

  const std::vector<std::string> matches = {
      *fts_match_query("meet"),         *fts_match_query("plan bud road"), *keyword_match_query("annual roadmap café"),
      "\"plan\"* OR \"road\"*",         "\"meet plan\"",                   "title: \"road\"*",
      "NEAR(\"meet\" \"plan\", 3)",     "\"an\"* NOT \"annual\"",          "{notes transcript}: \"meter\"",
      "\"zzz\"*",
  };
  const std::vector<std::string> weights = {"", ", 0.0, 10.0, 5.0, 1.0", ", 0.0, 8.0, 3.0, 2.0", ", 0.1, 0.3",
                                            ", 1.5, -2.25, 0.0, 1e-3, 9.0"};
  std::size_t compared = 0;
  for (const auto& match : matches) {
    for (const auto& w : weights) {
      // (Ranking functions cannot sit inside an aggregate: the LIMIT keeps
      // the inner query from being merged into the outer one.)
      const auto rows = query(db, "SELECT count(*) AS n, coalesce(sum(a IS NOT b), 0) AS differ FROM (SELECT bm25("
                                  "recordings_fts" + w + ") AS a, ql_bm25(recordings_fts" + w + ") AS b FROM "
                                  "recordings_fts WHERE recordings_fts MATCH '" + match + "' LIMIT 1000000)");
      ASSERT_EQ(rows.size(), 1u) << match;
      EXPECT_EQ(rows[0].integer("differ"), 0) << match << " weights" << w;
      compared += static_cast<std::size_t>(rows[0].integer("n").value_or(0));
    }
  }
  EXPECT_GT(compared, 5000u);
}


// ql_bm25 keeps the row sizes it read on its connection between
// statements: they must follow every change of the rows, made on the same
// connection or on another one, and must not carry over to another table.
TEST_F(DbTest, RankFunctionFollowsChangedRowsAndOtherTables) {
  auto db = open();
  std::string script = "BEGIN;";
  db::test::WordPicker pick({"meet", "plan", "road", "budget", "annual"}, 3);
  for (int i = 0; i < 200; ++i) {
    script += "INSERT INTO recordings (id, title, notes, transcript) VALUES ('r" + std::to_string(i) + "', '" +
              pick(1 + i % 3) + "', '', '" + pick(2 + i % 11) + "');";
  }
  exec(db, script + "COMMIT;");
  auto ranker = raw();
  ASSERT_TRUE(register_fts_rank_function(ranker));
  auto writer = raw();
  // Rows where the two differ, and rows compared.
  auto compare = [&](const std::string& table) -> std::pair<std::int64_t, std::int64_t> {
    auto st = ranker.prepare("SELECT count(*) AS n, coalesce(sum(a IS NOT b), 0) AS differ FROM (SELECT bm25(" + table +
                             ", 0.0, 8.0, 3.0, 2.0) AS a, ql_bm25(" + table + ", 0.0, 8.0, 3.0, 2.0) AS b FROM " +
                             table + " WHERE " + table + " MATCH '\"road\"* OR \"meet\"*' LIMIT 1000000)");
    EXPECT_TRUE(st);
    if (!st) return {-1, -1};
    auto rows = st->query_all();
    EXPECT_TRUE(rows && rows->size() == 1u);
    if (!rows || rows->empty()) return {-1, -1};
    return {rows->front().integer("differ").value_or(-1), rows->front().integer("n").value_or(0)};
  };
  auto expect_equal = [&](const std::string& table, const char* step) {
    const auto [differ, n] = compare(table);
    EXPECT_EQ(differ, 0) << step;
    EXPECT_GT(n, 20) << step;
  };
  expect_equal("recordings_fts", "first");
  expect_equal("recordings_fts", "again, from the kept sizes");
  // Neighbours exchange transcripts on another connection: every size
  // changes, the row count and the token total do not.
  ASSERT_TRUE(writer.execute_script(
      "CREATE TEMP TABLE before_swap AS SELECT rowid AS r, transcript FROM recordings; "
      "UPDATE recordings SET transcript = (SELECT transcript FROM before_swap WHERE r = CASE WHEN recordings.rowid % 2 "
      "= 1 THEN recordings.rowid + 1 ELSE recordings.rowid - 1 END) WHERE rowid <= 100"));
  expect_equal("recordings_fts", "after another connection swapped texts");
  // Longer transcripts under the same rowids, written on the ranking
  // connection, then on another one.
  ASSERT_TRUE(ranker.execute_script("UPDATE recordings SET transcript = transcript || ' road plan budget' "
                                    "WHERE rowid % 3 = 0"));
  expect_equal("recordings_fts", "after its own update");
  ASSERT_TRUE(writer.execute_script("UPDATE recordings SET transcript = 'meet' WHERE rowid % 2 = 0"));
  expect_equal("recordings_fts", "after another connection's update");
  // Uncommitted changes of its own transaction.
  ASSERT_TRUE(ranker.execute_script("BEGIN; UPDATE recordings SET transcript = transcript || ' meet meet' "
                                    "WHERE rowid % 4 = 1"));
  expect_equal("recordings_fts", "inside its own transaction");
  ASSERT_TRUE(ranker.execute_script("ROLLBACK"));
  expect_equal("recordings_fts", "after the rollback");
  ASSERT_TRUE(writer.execute_script("DELETE FROM recordings WHERE rowid % 5 = 0; INSERT INTO recordings (id, title, "
                                    "notes, transcript) VALUES ('late', 'road', '', 'road road meet plan plan')"));
  expect_equal("recordings_fts", "after deletes and an insert");
  // Another table with the same rowids and other texts, ranked alternately.
  ASSERT_TRUE(writer.execute_script(
      "CREATE VIRTUAL TABLE other_fts USING fts5(id UNINDEXED, title, notes, transcript); "
      "INSERT INTO other_fts (rowid, id, title, notes, transcript) SELECT rowid, id, transcript, title, "
      "title || ' ' || transcript || ' road' FROM recordings"));
  expect_equal("other_fts", "other table");
  expect_equal("recordings_fts", "back to the first table");
  expect_equal("other_fts", "other table again");
}

}  // namespace
}  // namespace ql::db
