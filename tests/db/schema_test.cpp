/*
 * Checks that opening a database file brings it to the current schema, whether the file is new,
 * current or older, and that the triggers keep the full-text index in step with recordings. Many
 * tests open the same file more than once: an inner block prepares it and closes it at its end,
 * and the next opening does the work under test. Log marks taken between the two limit the log
 * checks to that later opening. Where a file must be in a state that a normal opening would not
 * leave, the test writes it through a bare Connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "db/schema.hpp"
#include "db/search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using db::test::DbTest;

// The objects of sqlite_master with their SQL text, and each table's columns
// with their declarations.
struct SchemaShape {
  std::map<std::string, std::string> objects;  // "type name" -> sql
  // Each entry joins name, type, not-null flag, default and key position, as in "title TEXT 1 -
  // 0". Being a set, it ignores the order of the columns.
  std::map<std::string, std::set<std::string>> columns;
  bool operator==(const SchemaShape&) const = default;
};

// Reads the object list first, then the columns of each table in it. Without with_sql the object
// names are kept but their text stays empty, for files whose stored CREATE text differs because
// columns were added later.
SchemaShape shape_of(Connection& c, bool with_sql) {
  SchemaShape s;
  auto st = c.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> tables;
  const auto rows = *st->query_all();
  for (const auto& row : rows) {
    const auto type = *row.text("type");
    const auto name = *row.text("name");
    // SQLite stores no SQL for the indexes it makes itself for keys and UNIQUE columns, so NULL is
    // expected here.
    s.objects[type + " " + name] = with_sql ? row.text("sql").value_or("") : "";
    if (type == "table") tables.push_back(name);
  }
  for (const auto& t : tables) {
    auto info = c.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    info->bind(1, t);
    const auto columns = *info->query_all();
    for (const auto& row : columns) {
      s.columns[t].insert(fmt::format("{} {} {} {} {}", *row.text("name"), row.text("type").value_or(""),
                                      *row.integer("notnull"), row.text("dflt_value").value_or("-"),
                                      *row.integer("pk")));
    }
  }
  return s;
}

// Gives the declared order of the columns, which the sets in SchemaShape do not keep.
std::vector<std::string> recordings_column_order(Connection& c) {
  std::vector<std::string> out;
  auto st = c.prepare("SELECT name FROM pragma_table_info('recordings') ORDER BY cid");
  const auto rows = *st->query_all();
  for (const auto& row : rows) out.push_back(*row.text("name"));
  return out;
}

// An early form of the file: recordings without the later columns, the
// people and tag tables, no full-text table and no cloud tables.
const char* const kOldSchema = R"SQL(
CREATE TABLE recordings (
  id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  visited_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  title TEXT NOT NULL,
  duration INTEGER DEFAULT NULL,
  transcript TEXT DEFAULT NULL,
  audio_path TEXT DEFAULT NULL,
  notes TEXT NOT NULL DEFAULT '',
  is_favorite BOOLEAN NOT NULL DEFAULT FALSE,
  record_start TEXT DEFAULT NULL,
  record_end TEXT DEFAULT NULL
);
CREATE TABLE participants (id TEXT PRIMARY KEY, name TEXT NOT NULL, email TEXT DEFAULT NULL, avatar_url TEXT DEFAULT NULL);
CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);
INSERT INTO recordings (id, created_at, visited_at, title, audio_path)
  VALUES ('old1', '2024-01-01 10:00:00', '2024-01-01T10:00:00Z', 'Old one', '/lib/Work/old1/audio.wav');
)SQL";

TEST_F(DbTest, NewOlderAndReopenedFilesEndWithTheSameSchema) {
  SchemaShape fresh_shape, reopened_shape;
  {
    auto db = open_new();
    fresh_shape = *run(db, [](Connection& c) -> Result<SchemaShape> { return shape_of(c, true); });
    auto order = *run(db, [](Connection& c) -> Result<std::vector<std::string>> { return recordings_column_order(c); });
    // Holds for a new file only; an older one gets its later columns at the end of the table.
    EXPECT_EQ(order, recordings_columns());
    // A fixed count, so adding a column to the schema means changing this number as well.
    EXPECT_EQ(order.size(), 38u);
  }
  const auto mark = db::test::log_mark();
  {
    auto db = open();
    reopened_shape = *run(db, [](Connection& c) -> Result<SchemaShape> { return shape_of(c, true); });
  }
  // Both shapes carry the SQL text here, so a reopening that rewrote a trigger or table
  // differently would show.
  EXPECT_EQ(reopened_shape, fresh_shape);
  EXPECT_TRUE(db::test::log_lines_since(mark).empty()) << "a second opening logs nothing";

  // The older file needs a directory of its own, since the fixture's already holds the new one.
  ql::test::TempDir older_dir;
  {
    // A bare Connection runs only the old script, with none of the steps of a normal opening.
    auto c = Connection::open(older_dir.path() / kDatabaseFileName, {});
    ASSERT_TRUE(c->execute_script(kOldSchema));
  }
  auto older = rt->block_on(open_database_in(*rt, older_dir.path()));
  ASSERT_TRUE(older) << older.error().message;
  auto older_shape = *rt->block_on(older->run([](Connection& c) -> Result<SchemaShape> { return shape_of(c, false); }));
  // Empties the SQL on this side too, to match a shape taken without it. Object names and column
  // declarations are still compared in full.
  auto fresh_without_sql = fresh_shape;
  for (auto& [_, sql] : fresh_without_sql.objects) sql.clear();
  // Columns appended to an old table stand in another order, so the table
  // definitions are compared column by column.
  EXPECT_EQ(older_shape, fresh_without_sql);

  auto rows = *rt->block_on(older->run([](Connection& c) -> Result<std::vector<Row>> {
    auto st = QL_TRY(c.prepare("SELECT kind, capture_mode, is_archived FROM recordings WHERE id = 'old1'"));
    return st.query_all();
  }));
  // old1 was written before these three columns existed, so its values come from bringing the file
  // up to date.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("kind"), "recording");
  EXPECT_EQ(rows[0].text("capture_mode"), "audio");
  EXPECT_EQ(rows[0].integer("is_archived"), 0);
}

TEST_F(DbTest, EmptyKindAndCaptureModeAreFilledAtTheNextOpening) {
  {
    auto db = open();
    // Naming the columns with empty strings bypasses their defaults, so the row really holds ''
    // until the file is opened again.
    exec(db, "INSERT INTO recordings (id, title, kind, capture_mode) VALUES ('r1', 't', '', '')");
  }
  auto db = open();
  // Reads the table without the decoder, which shows that the fill is stored in the file and not
  // made up on reading.
  auto rows = query(db, "SELECT kind, capture_mode FROM recordings");
  EXPECT_EQ(rows.at(0).text("kind"), "recording");
  EXPECT_EQ(rows.at(0).text("capture_mode"), "audio");
}

TEST_F(DbTest, BackfillAssignsFoldersFromPathsOnly) {
  {
    auto db = open();
    // abc and def lie under /lib/Work in a folder named after their id, one known by storage_dir
    // and one by its audio file. exp is marked as explicitly assigned, set already has a folder,
    // and elsewhere sits in a folder x that is not its id. Only the first two may change.
    exec(db, R"SQL(
      INSERT INTO recordings (id, title, storage_dir) VALUES ('abc', 'by folder', '/lib/Work/abc');
      INSERT INTO recordings (id, title, audio_path) VALUES ('def', 'by audio', '/lib/Work/def/audio.wav');
      INSERT INTO recordings (id, title, audio_path, folder_assignment_explicit) VALUES ('exp', 'explicit', '/lib/Work/exp/a.wav', 1);
      INSERT INTO recordings (id, title, audio_path, folder_id) VALUES ('set', 'has one', '/lib/Work/set/a.wav', 'other');
      INSERT INTO recordings (id, title, audio_path) VALUES ('elsewhere', 'no folder', '/lib/Work/x/a.wav');
    )SQL");
  }
  // /lib/Work/abc is the library root, then Work, then the recording's id, which leads to p-work.
  LibraryLayout layout{"/lib", {{"p-personal", "Personal", "", "Personal"}, {"p-work", "Work", "", "Work"}}};
  // Taken after the first opening has ended, so the single line expected below belongs to the
  // backfill.
  const auto mark = db::test::log_mark();
  auto db = open({.load_library_layout = [layout] { return Result<LibraryLayout>(layout); }});
  std::map<std::string, std::string> folders;
  for (const auto& row : query(db, "SELECT id, folder_id FROM recordings")) {
    // "-" stands for NULL, to tell an unassigned recording from one with a folder.
    folders[*row.text("id")] = row.text("folder_id").value_or("-");
  }
  EXPECT_EQ(folders, (std::map<std::string, std::string>{
                         {"abc", "p-work"}, {"def", "p-work"}, {"exp", "-"}, {"set", "other"}, {"elsewhere", "-"}}));
  auto lines = db::test::log_lines_since(mark);
  ASSERT_EQ(lines.size(), 1u);
  // The count is of rows changed, abc and def, not of rows looked at.
  EXPECT_NE(lines[0].find("Backfilled folder_id for 2 existing recording(s)"), std::string::npos) << lines[0];
}

TEST_F(DbTest, BackfillWithoutFoldersOrPreferencesDoesNothing) {
  { auto db = open(); exec(db, "INSERT INTO recordings (id, title, storage_dir) VALUES ('abc', 't', '/lib/Work/abc')"); }
  // Counts the loader's calls, to prove that the silence below is not due to the loader never
  // being asked.
  int loads = 0;
  const auto mark = db::test::log_mark();
  {
    // First opening: the layout loads but lists no folders, so the recording stays unassigned and
    // is a candidate again next time.
    auto db = open({.load_library_layout = [&loads] {
      ++loads;
      return Result<LibraryLayout>(LibraryLayout{"/lib", {}});
    }});
  }
  {
    // Second opening: the loader fails. The database must still open, with folder_id left NULL and
    // nothing logged.
    auto db = open({.load_library_layout = [&loads]() -> Result<LibraryLayout> {
      ++loads;
      return fail("unreadable preferences");
    }});
    EXPECT_TRUE(query(db, "SELECT 1 FROM recordings WHERE folder_id IS NOT NULL").empty());
  }
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(db::test::log_lines_since(mark).empty());
}

TEST_F(DbTest, DeletingARecordingRemovesItsLinksAndIndexEntryButKeepsTagsAndPeople) {
  auto db = open();
  // The DELETE names only recordings; the link rows and the index entry have to go as a
  // consequence of it.
  exec(db, R"SQL(
    INSERT INTO recordings (id, title) VALUES ('r1', 'weekly sync');
    INSERT INTO tags (id, name) VALUES ('t1', 'team');
    INSERT INTO participants (id, name) VALUES ('p1', 'Ann');
    INSERT INTO recording_tags (recording_id, tag_id) VALUES ('r1', 't1');
    INSERT INTO recording_participants (recording_id, participant_id) VALUES ('r1', 'p1');
    DELETE FROM recordings WHERE id = 'r1';
  )SQL");
  EXPECT_TRUE(query(db, "SELECT * FROM recording_tags").empty());
  EXPECT_TRUE(query(db, "SELECT * FROM recording_participants").empty());
  EXPECT_TRUE(query(db, "SELECT * FROM recordings_fts").empty());
  // The tag and the person stay even though no recording uses them any more.
  EXPECT_EQ(query(db, "SELECT * FROM tags").size(), 1u);
  EXPECT_EQ(query(db, "SELECT * FROM participants").size(), 1u);
}

TEST_F(DbTest, AnyUpdateReplacesTheIndexEntry) {
  auto db = open();
  exec(db, "INSERT INTO recordings (id, title, notes) VALUES ('r1', 'alpha', 'beta')");
  // visited_at is not among the searched texts, yet the entry is still rewritten. Exactly one row
  // afterwards shows that it was replaced and not added a second time.
  exec(db, "UPDATE recordings SET visited_at = '2025-01-01T00:00:00Z' WHERE id = 'r1'");
  auto rows = query(db, "SELECT id, title, notes FROM recordings_fts");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("title"), "alpha");
  exec(db, "UPDATE recordings SET title = 'gamma' WHERE id = 'r1'");
  // The old title's word must be gone from the index, not just joined by the new one.
  EXPECT_EQ(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'alpha'").size(), 0u);
  EXPECT_EQ(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'gamma'").size(), 1u);
}

// Entries share their recording's rowid, so updates and deletes address
// them directly instead of scanning the index for the id.
TEST_F(DbTest, IndexEntriesKeepTheirRecordingsRowidThroughUpdatesAndDeletes) {
  auto db = open();
  // One update to the transcript, one to the title and one delete, so both the update and the
  // delete path are used while other entries stand beside them.
  exec(db, R"SQL(
    INSERT INTO recordings (id, title) VALUES ('r1', 'alpha');
    INSERT INTO recordings (id, title) VALUES ('r2', 'beta');
    INSERT INTO recordings (id, title) VALUES ('r3', 'gamma');
    UPDATE recordings SET transcript = 'delta' WHERE id = 'r1';
    UPDATE recordings SET title = 'epsilon' WHERE id = 'r2';
    DELETE FROM recordings WHERE id = 'r3';
  )SQL");
  // Joining on rowid and id together keeps only entries that sit under their own recording's
  // rowid.
  auto rows = query(db,
                    "SELECT r.id FROM recordings r JOIN recordings_fts f ON f.rowid = r.rowid AND f.id = r.id "
                    "ORDER BY r.id");
  ASSERT_EQ(rows.size(), 2u);
  // The join would hide a stray entry, so the index is also counted alone: two recordings, two
  // entries.
  EXPECT_EQ(query(db, "SELECT * FROM recordings_fts").size(), 2u);
  EXPECT_EQ(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'delta'").at(0).text("id"), "r1");
  EXPECT_TRUE(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'beta'").empty());
  // Removal by id would give the same rows as above, so the trigger's stored text is checked for
  // the rowid condition.
  auto plan = query(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'recordings_au'");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan[0].text("sql")->find("rowid = old.rowid"), std::string::npos) << *plan[0].text("sql");
}

// A file made with triggers that removed entries by id keeps its entries at
// opening; an entry under another rowid is still found (by id) when its
// recording changes, and its replacement takes the recording's rowid.
TEST_F(DbTest, EntriesOfTheFirstTriggerFormAreReplacedByRowidAsTheyChange) {
  {
    auto c = raw();
    // This script brings the earlier triggers, whose update gives an entry the next free rowid and
    // not the recording's own.
    ASSERT_TRUE(c.execute_script(kSchemaScript));
    // r1 and r2 get entries 1 and 2, and the update moves r1's entry to 3. With the insert trigger
    // dropped, r3 becomes recording 3 without an entry, so rowid 3 in the index now belongs to
    // another recording.
    ASSERT_TRUE(c.execute_script(R"SQL(
      INSERT INTO recordings (id, title) VALUES ('r1', 'alpha');
      INSERT INTO recordings (id, title) VALUES ('r2', 'beta');
      UPDATE recordings SET title = 'gamma' WHERE id = 'r1';
      DROP TRIGGER recordings_ai;
      INSERT INTO recordings (id, title) VALUES ('r3', 'unindexed');
    )SQL"));
  }
  // Lists the index as "rowid id" in rowid order, so a misplaced entry is plain to see.
  auto entries = [&](Database& db) {
    std::vector<std::string> out;
    for (const auto& row : query(db, "SELECT rowid, id FROM recordings_fts ORDER BY rowid")) {
      out.push_back(std::to_string(*row.integer("rowid")) + " " + *row.text("id"));
    }
    return out;
  };
  auto db = open();
  // r1's entry sits under r3's rowid.
  EXPECT_EQ(entries(db), (std::vector<std::string>{"2 r2", "3 r1"}));
  // r1 goes first: its entry is found by id under rowid 3 and written again under 1, which frees 3
  // for r3. The update of r3 then creates the entry it never had.
  exec(db, "UPDATE recordings SET title = 'zeta' WHERE id = 'r1'");
  exec(db, "UPDATE recordings SET title = 'indexed' WHERE id = 'r3'");
  EXPECT_EQ(entries(db), (std::vector<std::string>{"1 r1", "2 r2", "3 r3"}));
  // r1's former title must leave no entry behind under the old rowid.
  EXPECT_TRUE(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'gamma'").empty());
  EXPECT_EQ(query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH 'zeta'").size(), 1u);
  // r2's entry was never rewritten, but it already sat under the right rowid and goes with its
  // recording.
  exec(db, "DELETE FROM recordings WHERE id = 'r2'");
  EXPECT_EQ(entries(db), (std::vector<std::string>{"1 r1", "3 r3"}));
}

TEST_F(DbTest, OpeningThatCannotCreateTheCoreTablesFailsAndLogsTheStatement) {
  {
    // Prepares the file before any normal opening, as the view must be there first.
    auto c = raw();
    // Something else holds the name of the main table.
    ASSERT_TRUE(c.execute_script("CREATE VIEW recordings AS SELECT 1 AS id"));
  }
  const auto mark = db::test::log_mark();
  // Calls the opening function directly because the test needs the failed result itself.
  auto r = rt->block_on(open_database_in(*rt, dir.path()));
  ASSERT_FALSE(r);
  // The caller is told which table failed; the full statement is looked for in the log.
  EXPECT_NE(r.error().message.find("table recordings"), std::string::npos) << r.error().message;
  bool logged_statement = false;
  for (const auto& line : db::test::log_lines_since(mark)) {
    // Both parts must be in the same line, so an error about something else does not count.
    if (line.find("ERROR") != std::string::npos && line.find("ALTER TABLE recordings ADD COLUMN") != std::string::npos) {
      logged_statement = true;
    }
  }
  EXPECT_TRUE(logged_statement);
}

}  // namespace
}  // namespace ql::db
