#include "db/ranked_search.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/schema.hpp"
#include "db/search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

// A library of short texts from a small vocabulary: many entries match,
// many ranks are equal.
class RankedSearchTest : public DbTest {
 protected:
  const FtsColumnWeights weights = {0.0, 10.0, 5.0, 1.0};

  Database make_library(int count) {
    auto db = open();
    const std::vector<std::string> words = {"meet", "meeting", "meter", "budget", "plan", "planning",
                                            "planet", "road", "roadmap", "annual", "an", "café"};
    std::string script = "BEGIN;";
    db::test::WordPicker pick(words, 11);
    for (int i = 0; i < count; ++i) {
      script += "INSERT INTO recordings (id, title, notes, transcript) VALUES ('r" + std::to_string(i) + "', '" +
                pick(2) + "', '" + pick(3) + "', '" + pick(5 + i % 13) + "');";
    }
    script += "COMMIT;";
    exec(db, script);
    return db;
  }

  // One statement over the whole table, the reference.
  std::vector<RankedEntry> reference(Database& db, const std::string& match, std::int64_t limit) {
    auto r = run(db, [&](Connection& c) {
      return rank_fts_entries(c, match, weights, limit, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max());
    });
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::vector<RankedEntry>{};
  }
  std::vector<RankedEntry> split(Database& db, const std::string& match, std::int64_t limit, std::size_t parts) {
    RankedSearchOptions options;
    options.parts = parts;
    options.min_rowids_per_part = 16;
    auto r = rt->block_on(rank_fts_matches(db, match, weights, limit, options));
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::vector<RankedEntry>{};
  }
};

// Ranking in parts gives exactly the entries and the ranks (to the bit) of
// one statement over the whole table, equal ranks in rowid order.
TEST_F(RankedSearchTest, RankingInPartsEqualsOneStatementOverTheWholeTable) {
  auto db = make_library(300);
  // An entry under another rowid than its recording's, and a gap.
  exec(db, "DELETE FROM recordings WHERE id IN ('r10', 'r11', 'r12')");
  const std::vector<std::string> texts = {"meet", "me", "plan bud", "road", "an", "café", "zzz", "planet road meter"};
  for (const auto& text : texts) {
    const auto match = *fts_match_query(text);
    for (std::int64_t limit : {1, 7, 50, 1000}) {
      const auto want = reference(db, match, limit);
      for (std::size_t parts : {1u, 3u, 4u, 7u}) {
        EXPECT_EQ(split(db, match, limit, parts), want) << text << " limit " << limit << " parts " << parts;
      }
    }
  }
  const auto keywords = *keyword_match_query("the annual roadmap meeting");
  EXPECT_EQ(split(db, keywords, 20, 4), reference(db, keywords, 20));
  EXPECT_FALSE(reference(db, *fts_match_query("meet"), 50).empty());
  EXPECT_TRUE(split(db, *fts_match_query("meet"), 0, 4).empty());
}

// The rank is bm25 with the given weights, as the table's own function
// gives it in a plain statement.
TEST_F(RankedSearchTest, RanksAreTheTablesOwnBm25) {
  auto db = make_library(40);
  const auto match = *fts_match_query("plan");
  auto rows = query(db, "SELECT rowid, bm25(recordings_fts, 0.0, 10.0, 5.0, 1.0) AS rank FROM recordings_fts WHERE "
                        "recordings_fts MATCH '" + match + "' ORDER BY rank, rowid LIMIT 10");
  std::vector<RankedEntry> want;
  for (const auto& row : rows) want.push_back({*row.integer("rowid"), std::get<double>(*row.find("rank"))});
  EXPECT_EQ(split(db, match, 10, 4), want);
}

// The search gives the rows, in the order, of one plain statement that
// joins the recordings to their matching entries and orders them by bm25
// and then newest first; many entries tie (the same short texts), also
// across the cut, and each recording has its own created_at.
TEST_F(RankedSearchTest, SearchEqualsThePlainFullTextStatement) {
  {
    auto empty = open();
    auto none = rt->block_on(search_recordings_ranked(empty, *fts_match_query("meet"), kLibrarySearchWeights, 10));
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());
  }
  auto db = open();
  const std::vector<std::string> texts = {"road meeting", "road", "plan road", "meeting plan", "road road plan"};
  std::string script = "BEGIN;";
  for (int i = 0; i < 160; ++i) {
    // Rowids rise with i, created_at does not: the newest of a tie is not
    // the last inserted. Titles repeat, so ranks tie in groups of 40.
    const int minute = (i * 37) % 160;
    script += fmt::format(
        "INSERT INTO recordings (id, created_at, title, notes, transcript) VALUES ('t{}', "
        "'2024-03-01T{:02}:{:02}:00Z', '{}', '{}', '{}');",
        i, minute / 60, minute % 60, texts[static_cast<std::size_t>(i % 4)], i % 2 ? "plan" : "", texts[4]);
  }
  script += "COMMIT;";
  exec(db, script);

  const std::vector<std::string> queries = {"road", "plan", "meet", "road plan", "zzz"};
  for (const auto& text : queries) {
    const auto match = *fts_match_query(text);
    for (std::int64_t limit : {1, 7, 40, 41, 50, 200}) {
      const auto want = query(db, fmt::format(
          "SELECT recordings.id FROM recordings JOIN recordings_fts ON recordings_fts.id = recordings.id "
          "WHERE recordings_fts MATCH '{}' ORDER BY bm25(recordings_fts, 0.0, 8.0, 3.0, 2.0), "
          "recordings.created_at DESC LIMIT {}", match, limit));
      for (std::size_t parts : {1u, 4u}) {
        RankedSearchOptions options;
        options.parts = parts;
        options.min_rowids_per_part = 16;
        auto rows = rt->block_on(search_recordings_ranked(db, match, kLibrarySearchWeights, limit, options));
        ASSERT_TRUE(rows) << rows.error().message;
        ASSERT_EQ(rows->size(), want.size()) << text << " limit " << limit << " parts " << parts;
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(rows->at(i).text("id"), want[i].text("id")) << text << " limit " << limit << " parts " << parts
                                                                << " row " << i;
          EXPECT_TRUE(rows->at(i).has("transcript"));
        }
      }
    }
  }
}

// Ties across the cut: the best `limit` entries and then every entry ranked
// equal to the last of them, whole ties however long, split or not.
TEST_F(RankedSearchTest, RankingWithTiesKeepsEveryEntryTiedAtTheCut) {
  auto db = open();
  std::string script = "BEGIN;";
  for (int i = 0; i < 90; ++i) {
    script += fmt::format("INSERT INTO recordings (id, title, notes, transcript) VALUES ('k{}', '{}', '', '');", i,
                          i < 5 ? "road road" : i < 80 ? "road plan" : "road plan plan");
  }
  script += "COMMIT;";
  exec(db, script);
  const auto match = *fts_match_query("road");
  const auto all = reference(db, match, 1000);
  ASSERT_EQ(all.size(), 90u);
  for (std::size_t parts : {1u, 4u}) {
    RankedSearchOptions options;
    options.parts = parts;
    options.min_rowids_per_part = 16;
    options.ties_at_cut = true;
    auto run_with_ties = [&](std::int64_t limit) {
      auto r = rt->block_on(rank_fts_matches(db, match, weights, limit, options));
      EXPECT_TRUE(r) << (r ? "" : r.error().message);
      return r ? *r : std::vector<RankedEntry>{};
    };
    const auto prefix = [&](std::size_t n) { return std::vector<RankedEntry>(all.begin(), all.begin() + n); };
    EXPECT_EQ(run_with_ties(3), prefix(5)) << parts;    // within the first tie
    EXPECT_EQ(run_with_ties(5), prefix(5)) << parts;    // the cut falls between ties
    EXPECT_EQ(run_with_ties(6), prefix(80)) << parts;   // a tie of 75 behind the cut
    EXPECT_EQ(run_with_ties(85), prefix(90)) << parts;
    EXPECT_EQ(run_with_ties(500), prefix(90)) << parts;
    EXPECT_TRUE(run_with_ties(0).empty()) << parts;
  }
}

}  // namespace
}  // namespace ql::db
