#include "db/fts_rebuild.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/schema.hpp"
#include "db/search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

const char* const kRebuiltLine = "Rebuilt the full-text index of recordings with prefix indexes";

// A library whose full-text table predates the prefix indexes, with the
// searches that must give the same rows and ranks throughout its rebuild.
class FtsRebuildTest : public DbTest {
 protected:
  const std::vector<std::string> searches = {"meet", "me", "m", "plan bud", "caf", "an", "road meeting", "zzz"};

  // `count` recordings of words drawn from a small vocabulary (so that
  // prefixes match many words and ranks tie), transcripts of about
  // `transcript_words` words.
  void make_old_library(int count, std::size_t transcript_words = 9) {
    const std::vector<std::string> words = {"meet", "meeting", "meetings", "meter", "metal",   "budget",
                                            "budgeting", "plan", "planning", "planet", "Café", "cafeteria",
                                            "a",    "an",      "annual",   "roadmap", "road",  "roam"};
    auto c = raw();
    ASSERT_TRUE(c.execute_script(kSchemaScript));
    ASSERT_TRUE(c.execute_script("DROP TABLE recordings_fts; CREATE VIRTUAL TABLE recordings_fts USING "
                                 "fts5(id UNINDEXED, title, notes, transcript);"));
    ASSERT_TRUE(c.execute_script("BEGIN"));
    auto insert = c.prepare("INSERT INTO recordings (id, title, notes, transcript) VALUES (?1, ?2, ?3, ?4)");
    db::test::WordPicker pick(words, 7);
    for (int i = 0; i < count; ++i) {
      insert->reset();
      insert->bind_all("r" + std::to_string(i), pick(2), pick(4), pick(transcript_words));
      ASSERT_TRUE(insert->execute());
    }
    // An entry under another rowid than its recording's.
    ASSERT_TRUE(c.execute_script("DELETE FROM recordings WHERE id = 'r3'; "
                                 "UPDATE recordings SET notes = 'roadmap meeting' WHERE id = 'r5'; COMMIT;"));
  }

  static std::string search_sql(const std::string& text) {
    return "SELECT rowid, id, printf('%.15g', rank) AS score FROM (SELECT rowid, id, bm25(recordings_fts, 0.0, "
           "10.0, 5.0, 1.0) AS rank FROM recordings_fts WHERE recordings_fts MATCH '" +
           *fts_match_query(text) + "') ORDER BY rank, rowid";
  }
  static std::string describe(const std::string& text, const std::vector<Row>& rows) {
    std::string line = text + ":";
    for (const auto& row : rows) {
      line += " " + std::to_string(*row.integer("rowid")) + "/" + *row.text("id") + "/" + *row.text("score");
    }
    return line;
  }
  std::vector<std::string> search_all(Connection& c) {
    std::vector<std::string> out;
    for (const auto& text : searches) out.push_back(describe(text, *c.prepare(search_sql(text))->query_all()));
    return out;
  }
  std::vector<std::string> search_all(Database& db) {
    std::vector<std::string> out;
    for (const auto& text : searches) out.push_back(describe(text, query(db, search_sql(text))));
    return out;
  }
  // Every entry of the searched table, by rowid.
  std::vector<std::string> entries(Database& db) {
    std::vector<std::string> out;
    for (const auto& row : query(db, "SELECT rowid, id, title, notes, transcript FROM recordings_fts ORDER BY rowid")) {
      out.push_back(std::to_string(*row.integer("rowid")) + "|" + row.text("id").value_or("-") + "|" +
                    row.text("title").value_or("-") + "|" + row.text("notes").value_or("-") + "|" +
                    row.text("transcript").value_or("-"));
    }
    return out;
  }
  std::string table_sql(Database& db, const std::string& name) {
    auto rows = query(db, "SELECT sql FROM sqlite_master WHERE name = '" + name + "'");
    return rows.empty() ? "" : rows.front().text("sql").value_or("");
  }
  void expect_index_sound(Database& db) {
    exec(db, "INSERT INTO recordings_fts(recordings_fts) VALUES ('integrity-check')");
  }
  FtsRebuildProgress batch(Database& db, std::int64_t entries) {
    FtsRebuildOptions options;
    options.max_batch_entries = entries;
    auto r = run(db, [options](Connection& c) { return copy_fts_rebuild_batch(c, options); });
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : FtsRebuildProgress{};
  }
  void rebuild(Database& db) {
    FtsRebuildOptions options;
    options.pause = Duration::zero();
    options.max_batch_entries = 6;
    rt->block_on(run_fts_prefix_rebuild(db, options));
  }
  static long count_lines(const std::vector<std::string>& lines, std::string_view text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// The opening only prepares the rebuild; searches read the old table with
// the same rows and ranks while it is copied batch by batch and after the
// new table is swapped in; the triggers keep the rebuilt table current;
// a later opening finds nothing to do.
TEST_F(FtsRebuildTest, OldLibraryOpensAtOnceAndSearchesAgreeDuringAndAfterTheRebuild) {
  make_old_library(40);
  std::vector<std::string> before;
  {
    auto c = raw();  // a plain connection: an opening would start the rebuild
    before = search_all(c);
  }
  ASSERT_GT(before[0].size(), 40u) << "the fixture must match something";

  const auto mark = db::test::log_mark();
  auto db = open();
  EXPECT_EQ(table_sql(db, "recordings_fts").find("prefix="), std::string::npos);
  EXPECT_NE(table_sql(db, "recordings_fts_rebuild").find("prefix='2 3 4 5 6'"), std::string::npos);
  EXPECT_TRUE(query(db, "SELECT rowid FROM recordings_fts_rebuild").empty()) << "the opening copies nothing";
  EXPECT_EQ(search_all(db), before);

  std::vector<FtsRebuildProgress> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(batch(db, 7));
    EXPECT_EQ(search_all(db), before) << "after batch " << i;
  }
  EXPECT_EQ(steps, (std::vector<FtsRebuildProgress>{{7, 32}, {14, 25}, {21, 18}}));

  rebuild(db);
  const auto lines = db::test::log_lines_since(mark);
  EXPECT_EQ(count_lines(lines, kRebuiltLine), 1);
  EXPECT_EQ(count_lines(lines, "in the background: 21 of 39 entries copied"), 1);
  EXPECT_NE(table_sql(db, "recordings_fts").find("prefix='2 3 4 5 6'"), std::string::npos);
  EXPECT_TRUE(query(db, "SELECT name FROM sqlite_master WHERE name LIKE 'recordings_fts_rebuild%'").empty());
  EXPECT_EQ(search_all(db), before);
  expect_index_sound(db);

  // The usual triggers are back: changes reach the rebuilt table.
  EXPECT_EQ(table_sql(db, "recordings_ai").find("recordings_fts_rebuild"), std::string::npos);
  exec(db, "INSERT INTO recordings (id, title) VALUES ('new', 'zebrafish')");
  exec(db, "UPDATE recordings SET title = 'quokka' WHERE id = 'r7'");
  std::vector<std::string> changed;
  for (const auto& row : query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH '\"zebra\"* OR "
                                   "\"quok\"*' ORDER BY id")) {
    changed.push_back(*row.text("id"));
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"new", "r7"}));

  // A later opening and task find the prefix indexes in place.
  const auto again = db::test::log_mark();
  auto reopened = open();
  rebuild(reopened);
  EXPECT_EQ(count_lines(db::test::log_lines_since(again), "ull-text index"), 0);
  EXPECT_TRUE(query(reopened, "SELECT name FROM sqlite_master WHERE name LIKE 'recordings_fts_rebuild%'").empty());
}

// Inserts, updates and deletes on both sides of the copied part, and of an
// entry under another rowid than its recording's, reach the new table
// exactly as they reach the old one.
TEST_F(FtsRebuildTest, ChangesDuringTheRebuildReachTheRebuiltTable) {
  make_old_library(40);
  auto db = open();
  EXPECT_EQ(batch(db, 20).copied, 20);
  const std::vector<std::string> changes = {
      "INSERT INTO recordings (id, title, transcript) VALUES ('fresh', 'roadmap', 'annual planning meeting')",
      "UPDATE recordings SET transcript = 'budget metal' WHERE id = 'r2'",     // copied
      "UPDATE recordings SET title = 'cafeteria plan' WHERE id = 'r30'",       // not yet copied
      "UPDATE recordings SET visited_at = 'now' WHERE id = 'r5'",              // entry under another rowid
      "DELETE FROM recordings WHERE id = 'r1'",                                // copied
      "DELETE FROM recordings WHERE id = 'r35'",                               // not yet copied
      "DELETE FROM recordings WHERE rowid = (SELECT max(rowid) FROM recordings)",
      "INSERT INTO recordings (id, title) VALUES ('late', 'roam')",  // may reuse a freed rowid
  };
  for (const auto& sql : changes) exec(db, sql);
  EXPECT_EQ(batch(db, 5).copied, 25);  // r1 left the copied part, r5 moved into it
  exec(db, "UPDATE recordings SET notes = 'meter' WHERE id = 'r22'");

  const auto want_entries = entries(db);
  const auto want_searches = search_all(db);
  rebuild(db);
  EXPECT_NE(table_sql(db, "recordings_fts").find("prefix="), std::string::npos);
  EXPECT_EQ(entries(db), want_entries);
  EXPECT_EQ(search_all(db), want_searches);
  expect_index_sound(db);
}

// A rebuild cut off by SIGKILL (the child copies one entry per transaction
// until it is killed) is taken up at the next start and ends with the same
// results.
TEST_F(FtsRebuildTest, RebuildKilledMidwayFinishesAtTheNextStart) {
  make_old_library(300, 200);
  std::vector<std::string> before;
  {
    auto c = raw();
    before = search_all(c);
    ASSERT_TRUE(prepare_fts_prefix_rebuild(c));
  }
  const auto file = dir.path() / kDatabaseFileName;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto c = Connection::open(file, {});
    if (!c) _exit(2);
    c->set_busy_timeout(5000);
    FtsRebuildOptions options;
    options.max_batch_entries = 1;
    while (true) {
      if (!copy_fts_rebuild_batch(*c, options)) _exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  {
    auto c = raw();
    c.set_busy_timeout(5000);
    std::int64_t mark = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mark < 20 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto rows = c.prepare("SELECT coalesce(copied_through, 0) AS n FROM recordings_fts_rebuild_state")->query_all();
      if (rows && !rows->empty()) mark = rows->front().integer("n").value_or(0);
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  std::int64_t copied = 0;
  {
    auto c = raw();
    copied = c.prepare("SELECT count(*) AS n FROM recordings_fts_rebuild")->query_all()->at(0).integer("n").value_or(0);
  }
  ASSERT_GT(copied, 0);

  const auto mark = db::test::log_mark();
  auto db = open();
  const auto progress = batch(db, 0);  // one entry: the copy goes on where it stopped
  EXPECT_EQ(progress.copied, copied + 1);
  EXPECT_GT(progress.remaining, 0) << "the kill must come before the end of the copy";
  rebuild(db);
  EXPECT_EQ(count_lines(db::test::log_lines_since(mark), kRebuiltLine), 1);
  EXPECT_NE(table_sql(db, "recordings_fts").find("prefix="), std::string::npos);
  EXPECT_EQ(search_all(db), before);
  expect_index_sound(db);
}

// The batch budget: it stops at the entry that reaches the character
// budget, and always copies at least one entry.
TEST_F(FtsRebuildTest, BatchStopsAtTheEntryThatReachesTheCharacterBudget) {
  make_old_library(10);
  auto db = open();
  // Every entry of the fixture has at least 2 + 4 + 9 words of 1 to 9 characters.
  FtsRebuildOptions options;
  options.max_batch_chars = 1;
  auto one = run(db, [options](Connection& c) { return copy_fts_rebuild_batch(c, options); });
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->copied, 1);
  const auto chars = query(db, "SELECT sum(length(title) + length(notes) + length(transcript)) AS n FROM "
                               "recordings_fts WHERE rowid IN (2, 3)").at(0).integer("n").value_or(0);
  options.max_batch_chars = chars;
  auto two = run(db, [options](Connection& c) { return copy_fts_rebuild_batch(c, options); });
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->copied, 3);
}

}  // namespace
}  // namespace ql::db
