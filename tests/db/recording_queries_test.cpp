/*
 * Checks how recordings are stored, read, tagged, searched and deleted, running each asynchronous
 * query to its end with block_on. Results are looked at from two sides: through the query
 * functions, and by plain SQL where the stored spelling, a NULL or a full-text entry matters.
 * Direct statements, among them a trigger and a dropped table, bring about states and failures
 * that the query functions would not produce here. Two tests near the end look at the search
 * statement itself, its placeholders and its query plan, instead of its results.
 */
#include <gtest/gtest.h>

#include <set>

#include "db/recording_queries.hpp"
#include "db_fixture.hpp"
#include "recording_rows.hpp"

namespace ql::db {
namespace {

using db::test::at;
using db::test::DbTest;
using db::test::make_recording;
using db::test::make_snippet;
using Names = std::vector<std::string>;

// The manual clock's wall time, as the queries write it.
constexpr const char* kManualNow = "2023-11-14T22:13:20+00:00";

class RecordingQueriesTest : public DbTest {
 protected:
  Database db = open();

  void insert(Recording r) {
    auto done = rt->block_on(insert_recording(db, std::move(r)));
    ASSERT_TRUE(done) << done.error().message;
  }
  // A missing row is a normal answer here and gives nullopt; only a query error fails the test.
  std::optional<Recording> get(std::string id) {
    auto got = rt->block_on(get_recording(db, std::move(id)));
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  // Reads the value as SQL's quote() spells it: text comes back inside single quotes, NULL without
  // them. Expected values therefore carry their own quotes.
  std::string column(const std::string& id, const std::string& name) {
    auto rows = query(db, "SELECT quote(" + name + ") AS v FROM recordings WHERE id = '" + id + "'");
    return rows.empty() ? "<no row>" : rows[0].text("v").value_or("?");
  }
  // Ids whose full-text entry matches `match`.
  std::multiset<std::string> fts_ids(const std::string& match) {
    // A multiset keeps repeated ids, so a second index entry for the same recording would show up
    // instead of being merged.
    std::multiset<std::string> out;
    for (const auto& row : query(db, "SELECT id FROM recordings_fts WHERE recordings_fts MATCH '" + match + "'")) {
      out.insert(row.text("id").value_or("?"));
    }
    return out;
  }
  // Keeps the order of the results, which the expectations compare too. The limit is high enough
  // for the tests that do not set one.
  std::vector<std::string> search(std::string text, std::vector<std::string> folders = {}, bool notes = false,
                                  std::int64_t limit = 100) {
    auto found = rt->block_on(list_recordings_filtered(db, std::move(text), std::move(folders), limit, notes));
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> ids;
    if (found) {
      for (const auto& r : *found) ids.push_back(r.id);
    }
    return ids;
  }
};

TEST_F(RecordingQueriesTest, GetGivesNoneForAMissingIdAndTheRecordWithSortedTagsOtherwise) {
  EXPECT_EQ(get("missing"), std::nullopt);

  // A quarter of a second checks that fractions survive; the stored form below pads .25 to three
  // digits.
  Recording r = make_recording("r1", "Planning", "2024-01-01T10:00:00.25Z");
  r.record_start = at("2024-01-01T10:00:00Z");
  r.duration = 42;
  r.tags = {"cherry", "apple", "Banana"};
  insert(r);

  auto got = get("r1");
  ASSERT_TRUE(got);
  // Tags are sorted without regard to case: by byte value "Banana" would come before "apple".
  EXPECT_EQ(got->tags, (Names{"apple", "Banana", "cherry"}));
  EXPECT_EQ(got->created_at, r.created_at);
  EXPECT_EQ(got->duration, 42);
  // Timestamps are stored with the offset spelled +00:00.
  EXPECT_EQ(column("r1", "created_at"), "'2024-01-01T10:00:00.250+00:00'");
  EXPECT_EQ(column("r1", "record_end"), "NULL");
  auto tags = rt->block_on(get_recording_tags(db, "r1"));
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, (Names{"apple", "Banana", "cherry"}));
}

TEST_F(RecordingQueriesTest, TagNamesAreTrimmedDeduplicatedAndMatchedExactly) {
  insert(make_recording("r1"));
  insert(make_recording("r2"));
  // " a " is trimmed to "a", the empty and the blank name are dropped, and the second "a" falls
  // together with the first. Two of the five names remain.
  ASSERT_TRUE(rt->block_on(set_recording_tags(db, "r1", {" a ", "", "   ", "a", "Work"})));
  ASSERT_TRUE(rt->block_on(set_recording_tags(db, "r2", {"work", "a"})));

  EXPECT_EQ(get("r1")->tags, (Names{"a", "Work"}));
  EXPECT_EQ(get("r2")->tags, (Names{"a", "work"}));
  // "a" is one tag shared by both; "Work" and "work" are two.
  EXPECT_EQ(query(db, "SELECT id FROM tags").size(), 3u);
  EXPECT_EQ(query(db, "SELECT * FROM recording_tags WHERE recording_id = 'r1'").size(), 2u);
  // The id is a UUID in text form: 32 hex digits and 4 hyphens make 36 characters. The version
  // digit follows the groups of 8 and 4 and their hyphens, at index 14.
  auto id = query(db, "SELECT id FROM tags WHERE name = 'a'")[0].text("id").value_or("");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');  // version 4

  // An empty list is a valid replacement and removes all links of the recording.
  ASSERT_TRUE(rt->block_on(set_recording_tags(db, "r1", {})));
  EXPECT_EQ(get("r1")->tags, Names{});
}

TEST_F(RecordingQueriesTest, AFailedTagReplacementLeavesTheOldTagsInPlace) {
  Recording r = make_recording("r1");
  r.tags = {"old"};
  insert(r);
  // Refuses a single tag name, so the replacement fails inside the database while the other new
  // name is acceptable.
  exec(db, "CREATE TRIGGER refuse_tag BEFORE INSERT ON tags WHEN new.name = 'boom' "
           "BEGIN SELECT RAISE(ABORT, 'tag refused'); END;");

  auto done = rt->block_on(set_recording_tags(db, "r1", {"new", "boom"}));
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("tag refused"), std::string::npos);
  // The old link and the absence of "new" together show that the replacement is one transaction:
  // either all of it is kept or none.
  EXPECT_EQ(get("r1")->tags, Names{"old"});
  EXPECT_TRUE(query(db, "SELECT * FROM tags WHERE name = 'new'").empty());

  // Through update_recording the row update stays; only the tag step fails.
  Recording changed = r;
  changed.title = "Renamed";
  changed.tags = {"boom"};
  ASSERT_FALSE(rt->block_on(update_recording(db, changed)));
  EXPECT_EQ(get("r1")->title, "Renamed");
  EXPECT_EQ(get("r1")->tags, Names{"old"});
}

TEST_F(RecordingQueriesTest, InsertingAnExistingIdReplacesTheRowAndItsSearchEntry) {
  Recording r = make_recording("r1", "Quarterly budget");
  r.tags = {"finance"};
  insert(r);
  // Gives these columns values that a fresh insert does not set. If the second insert only updated
  // the columns it names, they would survive; the checks below want them back at their defaults.
  exec(db, "UPDATE recordings SET is_archived = 1, archived_at = '2024-02-01T00:00:00Z', "
           "transcription_provider = 'cloud', transcription_model = 'm', folder_assignment_explicit = 1 "
           "WHERE id = 'r1'");

  Recording again = make_recording("r1", "Roadmap review");
  insert(again);

  auto got = get("r1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, "Roadmap review");
  EXPECT_FALSE(got->is_archived);
  EXPECT_EQ(got->archived_at, std::nullopt);
  EXPECT_EQ(got->transcription_provider, std::nullopt);
  EXPECT_EQ(got->transcription_model, std::nullopt);
  EXPECT_EQ(column("r1", "folder_assignment_explicit"), "0");
  // The second record carries no tags, so the links of the first must be gone as well.
  EXPECT_EQ(got->tags, Names{});

  // The full-text index finds the new title and never the old one.
  EXPECT_EQ(fts_ids("roadmap"), (std::multiset<std::string>{"r1"}));
  EXPECT_TRUE(fts_ids("budget").empty());
  // Counts entries by id, not by word: a leftover entry of the replaced row would make it two.
  EXPECT_EQ(query(db, "SELECT id FROM recordings_fts WHERE id = 'r1'").size(), 1u);
}

TEST_F(RecordingQueriesTest, UpdateWritesOnlyItsColumnsAndRefusesAMissingRow) {
  Recording r = make_recording("r1", "Before", "2024-01-01T10:00:00Z");
  r.record_start = at("2024-01-01T10:00:00Z");
  r.auto_trigger_debug = R"({"debugKind":"meeting"})";
  r.recording_origin = "manual";
  r.tags = {"x"};
  insert(r);

  // Changes both kinds of fields at once. The creation time, recording start, trigger debug text
  // and origin belong to the insert and must keep their old values; the others must arrive.
  Recording changed = r;
  changed.title = "After";
  changed.created_at = at("2030-01-01T00:00:00Z");
  changed.record_start = at("2030-01-01T00:00:00Z");
  changed.record_end = at("2024-01-01T11:00:00Z");
  changed.auto_trigger_debug = "other";
  changed.recording_origin = "auto";
  changed.is_favorite = true;
  changed.notes = "n";
  changed.tags = {"y"};
  ASSERT_TRUE(rt->block_on(update_recording(db, changed)));

  auto got = get("r1");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, "After");
  EXPECT_TRUE(got->is_favorite);
  EXPECT_EQ(got->notes, "n");
  EXPECT_EQ(got->record_end, at("2024-01-01T11:00:00Z"));
  EXPECT_EQ(got->created_at, r.created_at);
  EXPECT_EQ(got->record_start, r.record_start);
  EXPECT_EQ(got->auto_trigger_debug, r.auto_trigger_debug);
  EXPECT_EQ(got->recording_origin, "manual");
  EXPECT_EQ(got->tags, Names{"y"});

  Recording ghost = make_recording("ghost");
  // A tag that exists nowhere else shows whether the update went on to the tag step after finding
  // no row.
  ghost.tags = {"should-not-exist"};
  auto missing = rt->block_on(update_recording(db, ghost));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Recording ghost not found");
  EXPECT_TRUE(query(db, "SELECT * FROM tags WHERE name = 'should-not-exist'").empty());
  EXPECT_EQ(get("ghost"), std::nullopt);
}

TEST_F(RecordingQueriesTest, TranscriptWritersReportAMissingTargetRow) {
  // One row of each kind, so that a missing row can be told from a row of the wrong kind.
  insert(make_recording("rec"));
  insert(make_snippet("snip"));

  auto missing = rt->block_on(set_recording_transcript(db, "nope", "t"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Recording row was unavailable while saving its transcript");
  ASSERT_TRUE(rt->block_on(set_recording_transcript(db, "rec", "hello")));
  EXPECT_EQ(get("rec")->transcript, "hello");

  // The id exists but is no snippet, which counts as a missing target; the transcript saved before
  // must stay untouched.
  auto not_snippet = rt->block_on(set_snippet_transcript(db, "rec", "t"));
  ASSERT_FALSE(not_snippet);
  EXPECT_EQ(not_snippet.error().message, "Snippet row was unavailable while saving its transcript");
  EXPECT_EQ(get("rec")->transcript, "hello");

  ASSERT_TRUE(rt->block_on(set_snippet_transcript(db, "snip", "dictated")));
  EXPECT_EQ(get("snip")->transcript, "dictated");
  // Saving a snippet's transcript also stamps the visiting time. The manual clock has not been
  // advanced, so it still shows its starting time.
  EXPECT_EQ(column("snip", "visited_at"), std::string("'") + kManualNow + "'");
}

TEST_F(RecordingQueriesTest, TheTranscriptionStampKeepsStoredValuesWhereItHasNoneAndNeverTouchesTheDiarizationModel) {
  // Stamping an unknown id succeeds, unlike the transcript writers, which report a missing row.
  EXPECT_TRUE(rt->block_on(stamp_transcription_metadata(db, "nope", "whisper", std::nullopt, "channel")));
  insert(make_recording("rec"));
  // Columns the row's insert leaves at their defaults, set as other writers would.
  exec(db, "UPDATE recordings SET transcription_model = 'old-model', diarization_model = 'pyannote' WHERE id = 'rec'");
  // An argument without a value means "leave the column as it is", not "set it to NULL".
  const auto stamp = [&](std::optional<std::string> provider, std::optional<std::string> model,
                         std::optional<std::string> mode) {
    ASSERT_TRUE(rt->block_on(stamp_transcription_metadata(db, "rec", provider, model, mode)));
  };
  const auto columns = [&] {
    return Names{column("rec", "transcription_provider"), column("rec", "transcription_model"),
                 column("rec", "diarization_mode"), column("rec", "diarization_model")};
  };
  // With nothing given nothing changes: the NULL columns stay NULL and the old model stays in
  // place.
  stamp(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(columns(), (Names{"NULL", "'old-model'", "NULL", "'pyannote'"}));
  stamp("openai", "whisper-1", "none");
  EXPECT_EQ(columns(), (Names{"'openai'", "'whisper-1'", "'none'", "'pyannote'"}));
  // Provider and mode are replaced while the model, left out here, keeps the value of the stamp
  // before.
  stamp("deepgram", std::nullopt, "deepgram");
  EXPECT_EQ(columns(), (Names{"'deepgram'", "'whisper-1'", "'deepgram'", "'pyannote'"}));
}

TEST_F(RecordingQueriesTest, DeleteAndArchiveSucceedWithoutARowAndDeleteTakesLinksAlong) {
  // Both calls treat an unknown id as done, so a caller cannot learn from success that a row
  // existed.
  EXPECT_TRUE(rt->block_on(delete_recording(db, "nope")));
  EXPECT_TRUE(rt->block_on(archive_recording(db, "nope")));

  Recording r = make_recording("r1", "Standup notes");
  r.tags = {"daily"};
  insert(r);
  ASSERT_TRUE(rt->block_on(archive_recording(db, "r1")));
  EXPECT_TRUE(get("r1")->is_archived);
  EXPECT_EQ(column("r1", "archived_at"), std::string("'") + kManualNow + "'");

  ASSERT_TRUE(rt->block_on(delete_recording(db, "r1")));
  EXPECT_EQ(get("r1"), std::nullopt);
  // Only this recording had tags, so the whole link table must be empty once its row is deleted.
  EXPECT_TRUE(query(db, "SELECT * FROM recording_tags").empty());
  EXPECT_TRUE(fts_ids("standup").empty());
}

TEST_F(RecordingQueriesTest, ListAllRecordingTagsFillsOnlyRecordingsThatHaveLinks) {
  Recording a = make_recording("a");
  a.tags = {"zeta", "Alpha"};
  insert(a);
  insert(make_recording("b"));

  // These records share only their ids with the stored rows; whatever tags they show afterwards
  // were put there by the call or by the next line.
  std::vector<Recording> list = {make_recording("a"), make_recording("b"), make_recording("not-stored")};
  list[1].tags = {"kept"};
  ASSERT_TRUE(rt->block_on(list_all_recording_tags(db, list)));
  EXPECT_EQ(list[0].tags, (Names{"Alpha", "zeta"}));
  // "b" is stored but has no links, so the tags already in the list are left as they were, not
  // cleared. A caller that wants them empty has to pass them empty.
  EXPECT_EQ(list[1].tags, Names{"kept"});
  EXPECT_EQ(list[2].tags, Names{});

  // A list longer than one id batch reads every link: the same tags.
  std::vector<Recording> long_list(kIdBatchSize, make_recording("not-stored"));
  long_list.push_back(make_recording("a"));
  long_list.push_back(make_recording("b"));
  ASSERT_TRUE(rt->block_on(list_all_recording_tags(db, long_list)));
  EXPECT_EQ(long_list[kIdBatchSize].tags, (Names{"Alpha", "zeta"}));
  EXPECT_EQ(long_list[kIdBatchSize + 1].tags, Names{});
  EXPECT_EQ(long_list.front().tags, Names{});

  // An empty list runs no statement: it succeeds even where any would fail.
  exec(db, "DROP TABLE recording_tags");
  std::vector<Recording> none;
  EXPECT_TRUE(rt->block_on(list_all_recording_tags(db, none)));
  EXPECT_FALSE(rt->block_on(list_all_recording_tags(db, list)));
}

TEST_F(RecordingQueriesTest, SearchMatchesEveryTermLiterallyAcrossFields) {
  // Applies the extra fields before the insert. The creation dates rise by a day from row to row,
  // which settles the expected order: newest first.
  auto rec = [&](std::string id, std::string title, std::string created, auto&& fill) {
    Recording r = make_recording(std::move(id), std::move(title), created);
    fill(r);
    insert(r);
  };
  auto nothing = [](Recording&) {};
  // The first rows are traps for LIKE patterns. An unescaped "50%" would also find "500", an
  // unescaped "a_b" would also find "axb", and the backslash must be matched as a plain character.
  rec("pct", "Growth 50% plan", "2024-01-01T00:00:00Z", nothing);
  rec("five", "Growth 500 plan", "2024-01-02T00:00:00Z", nothing);
  rec("under", "a_b review", "2024-01-03T00:00:00Z", nothing);
  rec("axb", "axb review", "2024-01-04T00:00:00Z", nothing);
  rec("slash", "path c:\\temp here", "2024-01-05T00:00:00Z", nothing);
  // The title holds one word and the attendees the other, for a search whose terms are spread over
  // two fields.
  rec("split", "Budget", "2024-01-06T00:00:00Z", [](Recording& r) { r.event_attendees = "Dana"; });
  rec("noted", "Other", "2024-01-07T00:00:00Z", [](Recording& r) {
    r.notes = "secret notes";
    r.transcript = "hidden words";
  });
  rec("tagged", "Untagged title", "2024-01-08T00:00:00Z", [](Recording& r) { r.tags = {"Customer"}; });
  rec("infolder", "Nothing alike", "2024-01-09T00:00:00Z", [](Recording& r) { r.folder_id = "f-keep"; });
  rec("person", "Call", "2024-01-10T00:00:00Z", nothing);
  // Participants are added by plain SQL, since the record is stored without them; the search has
  // to reach them through the link table.
  exec(db, "INSERT INTO participants (id, name, email) VALUES ('p1', 'Erin Example', 'erin@example.com');"
           "INSERT INTO recording_participants (recording_id, participant_id) VALUES ('person', 'p1');");

  struct Case {
    std::string text;
    std::vector<std::string> folders;
    bool notes;
    std::vector<std::string> expected;
  };
  // Folders widen the result: a row in a listed folder is found even if no term occurs in it.
  // "review" with f-keep gives infolder (9 January), then axb (4 January) and under (3 January),
  // while the unknown f-none adds nothing.
  const std::vector<Case> cases = {
      {"50%", {}, false, {"pct"}},
      {"a_b", {}, false, {"under"}},
      {"c:\\temp", {}, false, {"slash"}},
      {"GROWTH", {}, false, {"five", "pct"}},
      {"budget dana", {}, false, {"split"}},   // terms in different fields
      {"budget erin", {}, false, {}},          // every term must occur
      {"secret", {}, false, {}},               // notes only when asked
      {"secret", {}, true, {"noted"}},
      {"hidden", {}, true, {"noted"}},
      {"customer", {}, false, {"tagged"}},
      {"erin@example", {}, false, {"person"}},
      {"f-keep", {}, false, {"infolder"}},     // folder id is a searched field
      {"zzz", {"f-keep"}, false, {"infolder"}},  // folder match whatever the terms
      {"review", {"f-keep", "f-none"}, false, {"infolder", "axb", "under"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search(c.text, c.folders, c.notes), c.expected) << c.text;
  }
  // The limit cuts after sorting, so of the two matches the newer one remains.
  EXPECT_EQ(search("review", {}, false, 1), Names{"axb"});
}

TEST(RecordingSearchSqlTest, BindsEachTermPerFieldAndAddsTheFolderListOnlyWhenGiven) {
  // Counts occurrences by searching on from one character behind the last hit.
  auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  const std::string two_terms = recordings_search_sql(2, 0, true);
  // Each term is bound once per field: two terms over nine fields and the limit make 19
  // placeholders.
  EXPECT_EQ(count(two_terms, "?"), 2 * 9 + 1u);
  EXPECT_EQ(two_terms.find("folder_id IN ("), std::string::npos);
  // Without notes a term is compared with seven fields, so one term and the limit make 8. Asking
  // for notes adds two fields per term, the notes and the transcript.
  EXPECT_EQ(count(recordings_search_sql(1, 0, false), "?"), 7 + 1u);
  const std::string with_folders = recordings_search_sql(1, 3, false);
  // The folder list stands inside the parenthesis that closes before ORDER BY, so order and limit
  // apply to term matches and folder matches alike.
  EXPECT_NE(with_folders.find(" OR r.folder_id IN (?, ?, ?)) ORDER BY r.created_at DESC LIMIT ?"),
            std::string::npos);
}

// The metadata search chooses its rows from the library-search index alone
// (the rows' calendar columns lie behind the transcript); only the
// substring fall-back over notes and transcripts reads the rows.
TEST_F(RecordingQueriesTest, TheMetadataSearchChoosesRowsFromItsCoveringIndex) {
  const auto plan = [&](bool notes) {
    std::string sql = recordings_search_sql(2, 1, notes);
    // Puts a literal in place of each placeholder. The search goes on from the replaced spot, and
    // as the literal contains no question mark the loop ends. The text also lands in the folder
    // list and the limit, which does not matter because the statement is only planned, not run.
    for (auto at = sql.find('?'); at != std::string::npos; at = sql.find('?', at)) sql.replace(at, 1, "'%x%'");
    std::string out;
    for (const auto& row : query(db, "EXPLAIN QUERY PLAN " + sql)) out += row.text("detail").value_or("") + "\n";
    return out;
  };
  // COVERING means that SQLite answers this scan from the index without visiting the table rows. A
  // searched field missing from the index would lose that and make this check fail.
  EXPECT_NE(plan(false).find("SCAN r USING COVERING INDEX idx_recordings_library_search"), std::string::npos)
      << plan(false);
  EXPECT_EQ(plan(true).find("COVERING INDEX idx_recordings_library_search"), std::string::npos) << plan(true);
}

TEST_F(RecordingQueriesTest, CheckpointRunsOnTheLiveDatabase) {
  // Writes something first, so the checkpoint meets a database in use; the test asks only that the
  // call succeeds while the database stays open.
  insert(make_recording("r1"));
  EXPECT_TRUE(rt->block_on(checkpoint_wal(db)));
}

}  // namespace
}  // namespace ql::db
