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

}  // namespace
}  // namespace ql::db
