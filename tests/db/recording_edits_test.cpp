// Edits of a stored recording: the update argument and what it keeps, the
// rename test, and the single-column edits (db/recording_edits.hpp).

#include <gtest/gtest.h>

#include <functional>

#include "db/recording_args.hpp"
#include "db/recording_edits.hpp"
#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db::test {
namespace {

using db::test::DbTest;
using db::test::make_recording;
using nlohmann::json;

// Gives each test a newly opened database and two ways to look at a row: as a Recording through
// get, and as the raw stored value through column.
class RecordingEditsTest : public DbTest {
 protected:
  Database db = open();

  // ASSERT_TRUE ends only this helper, not the calling test, and requires a function that returns
  // void.
  void insert(Recording r) {
    auto done = rt->block_on(insert_recording(db, std::move(r)));
    ASSERT_TRUE(done) << done.error().message;
  }
  // A query error and a missing row both fail the test here; the empty Recording lets the
  // remaining checks run without dereferencing nothing.
  Recording get(const std::string& id) {
    auto got = rt->block_on(get_recording(db, id));
    EXPECT_TRUE(got && *got) << id;
    return got && *got ? **got : Recording{};
  }
  // SQL's quote() spells the value as a literal, so a NULL column reads as NULL and an empty text
  // as two quotes. The id and the name are pasted into the statement, so pass plain literals
  // without quotes.
  std::string column(const std::string& id, const std::string& name) {
    auto rows = query(db, "SELECT quote(" + name + ") AS v FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? "<no row>" : rows[0].text("v").value_or("?");
  }
  // Asks the full-text table itself, so the count shows whether the index has followed a change of
  // the row.
  std::size_t fts_matches(const std::string& word) {
    return query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH '" + word + "'").size();
  }
  Recording stored_sample() {
    Recording r = make_recording("r1", "Kickoff");
    r.transcript = "old transcript";
    r.notes = "old notes";
    r.tags = {"plan"};
    return r;
  }
};

// The argument as the front end sends it, what the update keeps, and the
// stored texts afterwards.
TEST_F(RecordingEditsTest, AnUpdateKeepsTheTranscriptAndNotesItDoesNotCarry) {
  // The two keep flags are what the parsed argument should report; the two texts are what the row
  // should hold once the update has run.
  struct Case {
    const char* name;
    std::function<void(json&)> edit;  // applied to the stored record's JSON
    bool keep_transcript;
    bool keep_notes;
    const char* transcript;  // quoted column value afterwards
    const char* notes;
  };
  // Empty notes are read in the light of the transcript. With a null transcript the argument is
  // taken for a list entry and the stored notes are kept; with an empty transcript both texts are
  // really cleared. An absent or null field is kept on its own, whatever the other one carries.
  const std::vector<Case> cases = {
      {"full record", [](json& j) { j["transcript"] = "new"; j["notes"] = "new notes"; }, false, false, "'new'",
       "'new notes'"},
      {"null transcript", [](json& j) { j["transcript"] = nullptr; j["notes"] = "n2"; }, true, false,
       "'old transcript'", "'n2'"},
      {"absent transcript", [](json& j) { j.erase("transcript"); }, true, false, "'old transcript'", "'old notes'"},
      {"absent notes", [](json& j) { j.erase("notes"); j["transcript"] = "t2"; }, false, true, "'t2'", "'old notes'"},
      {"null notes", [](json& j) { j["notes"] = nullptr; }, false, true, "'old transcript'", "'old notes'"},
      {"list entry", [](json& j) { j["transcript"] = nullptr; j["notes"] = ""; }, true, true, "'old transcript'",
       "'old notes'"},
      {"both cleared", [](json& j) { j["transcript"] = ""; j["notes"] = ""; }, false, false, "''", "''"},
  };
  for (const auto& c : cases) {
    // Inserting the same id replaces the row left by the previous case, so each case starts from
    // the old texts.
    insert(stored_sample());
    // Starts from the complete stored record, so a field the case leaves alone still carries its
    // old value and is not reported as kept.
    json arg = json::parse(recording_to_json(get("r1")).dump());
    arg["title"] = "Renamed";
    c.edit(arg);
    auto update = recording_update_from_value(arg);
    ASSERT_TRUE(update) << c.name << ": " << update.error().message;
    EXPECT_EQ(update->keeps.transcript, c.keep_transcript) << c.name;
    EXPECT_EQ(update->keeps.notes, c.keep_notes) << c.name;
    // Without the keeps the update would write the record's missing texts over the stored ones.
    ASSERT_TRUE(rt->block_on(update_recording(db, update->record, update->keeps))) << c.name;
    EXPECT_EQ(column("r1", "transcript"), c.transcript) << c.name;
    EXPECT_EQ(column("r1", "notes"), c.notes) << c.name;
    EXPECT_EQ(column("r1", "title"), "'Renamed'") << c.name;
  }
}

TEST_F(RecordingEditsTest, TheArrayFormTakesANullForTheNotes) {
  // Values are found by position here: index 10 holds the transcript "t" and index 11 the null
  // notes, so only the notes are kept.
  json array = json::array({"r1", "2024-01-01T10:00:00Z", "2024-01-01T10:00:00Z", "T", "recording", nullptr, nullptr,
                            nullptr, nullptr, nullptr, "t", nullptr, "audio", nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, json::array(), json::array(), false, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr});
  auto update = recording_update_from_value(array);
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_TRUE(update->keeps.notes);
  EXPECT_FALSE(update->keeps.transcript);
  // create_recording's reader still wants the notes.
  EXPECT_FALSE(recording_from_value(array));
  // An object with nothing but an id is refused; leaving out the texts is allowed, leaving out the
  // rest is not.
  EXPECT_FALSE(check_recording_update_value(json{{"id", "x"}}));
}

TEST_F(RecordingEditsTest, OnlyATitleChangeCountsAsARename) {
  Recording stored = stored_sample();
  stored.tags = {"b", "a"};
  insert(stored);
  // Read back so that the comparison starts from what the database returns, with the tags b, a now
  // in sorted order.
  stored = get("r1");
  Recording list_entry = stored;
  // From here the record looks like one from a list: no transcript and empty notes, which the
  // keeps below mark as not carried.
  list_entry.transcript.reset();
  list_entry.notes.clear();
  list_entry.title = "New";
  const RecordingKeeps list_keeps{true, true};

  EXPECT_TRUE(changes_only_title(stored, list_entry, list_keeps));
  Recording reordered = list_entry;
  // Trimmed, without the empty name and the repeated a, this is the stored pair a, b, so it is no
  // change of tags.
  reordered.tags = {" a", "b", "a", ""};
  EXPECT_TRUE(changes_only_title(stored, reordered, list_keeps));
  // Without the keeps the missing texts are changes.
  EXPECT_FALSE(changes_only_title(stored, list_entry, {}));
  Recording older = list_entry;
  // A different visiting time is enough to make the edit more than a rename.
  older.visited_at -= std::chrono::hours(1);
  EXPECT_FALSE(changes_only_title(stored, older, list_keeps));
  Recording retagged = list_entry;
  retagged.tags = {"a"};
  EXPECT_FALSE(changes_only_title(stored, retagged, list_keeps));
  // Columns the update never writes do not count.
  Recording archived = list_entry;
  archived.is_archived = true;
  archived.transcription_provider = "cloud";
  EXPECT_TRUE(changes_only_title(stored, archived, list_keeps));
}

TEST_F(RecordingEditsTest, SingleColumnEditsChangeTheirColumnAndTheIndexFollows) {
  insert(stored_sample());
  // Remembered before the edits to show below that renaming leaves the visiting time alone.
  const std::string visited = column("r1", "visited_at");

  // The bool tells whether a row was found: an unknown id gives a successful false, not an error.
  EXPECT_EQ(rt->block_on(rename_recording(db, "r1", "Quarterly")), Result<bool>(true));
  EXPECT_EQ(rt->block_on(rename_recording(db, "ghost", "x")), Result<bool>(false));
  EXPECT_EQ(column("r1", "title"), "'Quarterly'");
  EXPECT_EQ(column("r1", "transcript"), "'old transcript'");
  EXPECT_EQ(column("r1", "visited_at"), visited);
  EXPECT_EQ(get("r1").tags, std::vector<std::string>{"plan"});

  ASSERT_TRUE(rt->block_on(set_recording_notes(db, "r1", "harbour front")));
  // The word exists only in the new notes, so the one match proves that the index entry was
  // rewritten along with the column.
  EXPECT_EQ(fts_matches("harbour"), 1u);
  EXPECT_EQ(fts_matches("old"), 1u);  // still in the transcript
  ASSERT_TRUE(rt->block_on(set_recording_notes(db, "r1", "")));
  EXPECT_EQ(column("r1", "notes"), "''");
  EXPECT_EQ(fts_matches("harbour"), 0u);
  // Unlike renaming, this edit does not tell the caller that the row is missing; it simply
  // succeeds.
  EXPECT_TRUE(rt->block_on(set_recording_notes(db, "ghost", "x")));

  // The sample starts out as no favorite, so the first toggle sets the flag and the second clears
  // it.
  for (bool want : {true, false}) {
    ASSERT_TRUE(rt->block_on(toggle_favorite(db, "r1")));
    EXPECT_EQ(get("r1").is_favorite, want);
  }
  EXPECT_TRUE(rt->block_on(toggle_favorite(db, "ghost")));

  ASSERT_TRUE(rt->block_on(archive_recording(db, "r1")));
  ASSERT_TRUE(rt->block_on(unarchive_recording(db, "r1")));
  EXPECT_EQ(column("r1", "is_archived"), "0");
  // Unarchiving has to clear the time as well as the flag, or the row would keep a date for an
  // archiving that no longer holds.
  EXPECT_EQ(column("r1", "archived_at"), "NULL");
  EXPECT_TRUE(rt->block_on(unarchive_recording(db, "ghost")));
}

}  // namespace
}  // namespace ql::db::test
