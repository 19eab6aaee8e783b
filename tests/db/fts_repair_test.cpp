// The repair of the full-text index (db/fts_repair.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/fts_rebuild.hpp"
#include "db/fts_repair.hpp"
#include "db/recording_queries.hpp"
#include "db/schema.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;
using db::test::make_recording;
using db::test::make_snippet;

class FtsRepairTest : public DbTest {
 protected:
  void insert(Database& db, Recording r) {
    auto done = rt->block_on(insert_recording(db, std::move(r)));
    ASSERT_TRUE(done) << done.error().message;
  }
  // Entries as "rowid:id", and the rows of `recordings` in the same form:
  // one entry per row, under its row's rowid.
  std::vector<std::string> entries(Database& db, const std::string& table = "recordings_fts") {
    std::vector<std::string> out;
    for (const auto& row : query(db, "SELECT rowid, id FROM " + table + " ORDER BY rowid")) {
      out.push_back(std::to_string(row.integer("rowid").value_or(-1)) + ":" + row.text("id").value_or("?"));
    }
    return out;
  }
  std::vector<std::string> matching(Database& db, const std::string& word) {
    std::vector<std::string> out;
    for (const auto& row : query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH '" + word +
                                         "' ORDER BY id")) {
      out.push_back(row.text("id").value_or("?"));
    }
    return out;
  }
  std::string table_sql(Database& db, const std::string& name) {
    auto rows = query(db, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
    return rows.empty() ? "" : rows.front().text("sql").value_or("");
  }
  void repair(Database& db) {
    auto done = rt->block_on(repair_fts(db));
    ASSERT_TRUE(done) << done.error().message;
  }
  // Three recordings of every kind and state, whose words are only in
  // their transcripts.
  void fill(Database& db) {
    Recording a = make_recording("a", "One");
    a.transcript = "harbour crane";
    Recording b = make_recording("b", "Two");
    b.transcript = "harbour budget";
    b.notes = "notes";
    insert(db, a);
    insert(db, b);
    insert(db, make_snippet("s", "harbour dictation"));
    ASSERT_TRUE(rt->block_on(archive_recording(db, "b")));
  }
};

TEST_F(FtsRepairTest, AMissingIndexComesBackWithOneEntryPerRowTwiceOver) {
  auto db = open();
  fill(db);
  const auto rows = entries(db, "recordings");
  exec(db, "DROP TRIGGER recordings_ai; DROP TRIGGER recordings_ad; DROP TRIGGER recordings_au; "
           "DROP TABLE recordings_fts;");
  exec(db, "UPDATE recordings SET transcript = 'harbour crane quay' WHERE id = 'a'");

  const auto mark = db::test::log_mark();
  repair(db);
  repair(db);
  const auto lines = db::test::log_lines_since(mark);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Repairing FTS index...") != std::string::npos; }),
            2);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("FTS repair complete") != std::string::npos; }),
            2);

  EXPECT_EQ(entries(db), rows);
  EXPECT_EQ(matching(db, "harbour"), (std::vector<std::string>{"a", "b", "s"}));
  EXPECT_EQ(matching(db, "quay"), std::vector<std::string>{"a"});
  EXPECT_NE(table_sql(db, "recordings_fts").find("prefix='2 3 4 5 6'"), std::string::npos);
  exec(db, "INSERT INTO recordings_fts(recordings_fts) VALUES ('integrity-check')");
  EXPECT_TRUE(query(db, "PRAGMA wal_checkpoint(PASSIVE)").size() == 1);

  // The triggers keep the rebuilt index in step.
  Recording c = make_recording("c", "Three");
  c.transcript = "lighthouse";
  insert(db, c);
  exec(db, "UPDATE recordings SET transcript = 'crane only' WHERE id = 'b'");
  ASSERT_TRUE(rt->block_on(delete_recording(db, "s")));
  EXPECT_EQ(matching(db, "harbour"), std::vector<std::string>{"a"});
  EXPECT_EQ(matching(db, "lighthouse"), std::vector<std::string>{"c"});
  EXPECT_EQ(entries(db), entries(db, "recordings"));
}

TEST_F(FtsRepairTest, AnEmptyLibraryGetsAnEmptyIndexAndAFailureChangesNothing) {
  auto db = open();
  repair(db);
  EXPECT_FALSE(table_sql(db, "recordings_fts").empty());
  EXPECT_TRUE(entries(db).empty());

  fill(db);
  const auto before = entries(db);
  // A view under the name of the rebuild's copy cannot be dropped as a
  // table: the repair fails part-way, with the engine's text, and rolls
  // back what it had done.
  exec(db, "CREATE VIEW recordings_fts_rebuild AS SELECT 1");
  auto failed = rt->block_on(repair_fts(db));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("use DROP VIEW"), std::string::npos) << failed.error().message;
  EXPECT_EQ(entries(db), before);
  EXPECT_EQ(matching(db, "crane"), std::vector<std::string>{"a"});
  EXPECT_FALSE(table_sql(db, "recordings_ai").empty());
}

// A repair during the one-time background rebuild with prefix indexes
// makes the rebuild moot: its copy goes, and the running rebuild ends
// instead of waiting for a copy that no longer exists.
TEST_F(FtsRepairTest, ARepairDuringTheBackgroundRebuildEndsTheRebuild) {
  {
    auto c = raw();
    ASSERT_TRUE(c.execute_script(kSchemaScript));
    ASSERT_TRUE(c.execute_script("DROP TABLE recordings_fts; CREATE VIRTUAL TABLE recordings_fts USING "
                                 "fts5(id UNINDEXED, title, notes, transcript);"));
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(c.execute_script("INSERT INTO recordings (id, title, transcript) VALUES ('r" + std::to_string(i) +
                                   "', 'title', 'harbour')"));
    }
  }
  auto db = open();
  ASSERT_FALSE(table_sql(db, "recordings_fts_rebuild").empty());

  FtsRebuildOptions options;
  options.pause = std::chrono::seconds(1);
  options.max_batch_entries = 4;
  const auto started_mark = db::test::log_mark();
  auto rebuild = spawn(rt->executor(), run_fts_prefix_rebuild(db, options));
  // Its first read runs on the blocking pool: repair only once it has seen
  // the copy, or a slow machine tests a rebuild that never began.
  const auto has_started = [&] {
    const auto lines = db::test::log_lines_since(started_mark);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("Rebuilding the full-text index of recordings") != std::string::npos;
    });
  };
  for (int i = 0; i < 2000 && !has_started(); ++i) {
    rt->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(has_started());
  repair(db);
  EXPECT_TRUE(table_sql(db, "recordings_fts_rebuild").empty());
  EXPECT_TRUE(table_sql(db, "recordings_fts_rebuild_state").empty());

  const auto mark = db::test::log_mark();
  // The rebuild's statements run on the blocking pool: step the clock until
  // it ends, with a generous bound.
  for (int i = 0; i < 600 && !rebuild.is_finished(); ++i) {
    rt->advance(std::chrono::seconds(1));
    rt->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(rebuild.is_finished());
  const auto lines = db::test::log_lines_since(mark);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Full-text index rebuild ended: the index was made anew meanwhile") != std::string::npos;
  }));
  EXPECT_EQ(matching(db, "harbour").size(), 20u);
  EXPECT_EQ(entries(db), entries(db, "recordings"));
}

}  // namespace
}  // namespace ql::db
