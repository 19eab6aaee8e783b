/*
 * Checks the RFC 3339 reader and writers, the way a recordings row becomes a Recording and then
 * JSON, the choice of a recording's directory, and full-text search over inserted rows. The plain
 * TEST cases call the functions directly, while the DbTest cases open a database and send SQL
 * through the fixture's exec, query and run. Several decoding tests select aliased literals
 * instead of stored rows, so the SELECT alone decides which columns exist and what type each value
 * has. The decoder is given the database's clock, because a created_at it cannot read becomes the
 * time of decoding.
 */
#include <gtest/gtest.h>

#include "db/recording.hpp"
#include "db/search.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using namespace std::chrono;
using db::test::DbTest;

// Dereferences the result unchecked, so the text must be one the parser accepts; refused forms are
// passed to parse_rfc3339 itself.
UtcTime utc(std::string_view text) { return *parse_rfc3339(text); }

TEST(Rfc3339Test, ParsesOffsetsAndRefusesOtherForms) {
  // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00Z. A negative offset adds, so
  // 23:30 at -01:00 on 29 February becomes 00:30 on 1 March.
  EXPECT_EQ(format_rfc3339_utc(utc("2024-01-01T10:00:00+02:00")), "2024-01-01T08:00:00Z");
  // Lower-case t and z are accepted on input, and output uses capitals with the fraction padded to
  // three digits.
  EXPECT_EQ(format_rfc3339_utc(utc("2024-01-01t10:00:00.5z")), "2024-01-01T10:00:00.500Z");
  EXPECT_EQ(format_rfc3339_utc(utc("2024-02-29T23:30:00-01:00")), "2024-03-01T00:30:00Z");
  // The first entry is refused for its missing offset, not for the space: the same text with a Z
  // is accepted in the next test. The last one has a decimal point with no digits after it.
  for (const char* bad : {"2024-01-01 10:00:00", "2024-01-01", "2024-01-01T10:00:00", "2024-02-30T10:00:00Z",
                          "2024-01-01T10:00:00Zjunk", "2024-01-01T25:00:00Z", "", "2024-01-01T10:00:00.Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

// The database reads date-times exactly as the codec does (one reader).
TEST(Rfc3339Test, ReadsWhatTheCodecReads) {
  // Covers a space as separator, a leap second, an offset and a fraction finer than nanoseconds.
  // The test fixes no instant for them, only that both readers give the same one.
  for (const char* text : {"2024-01-01 10:00:00Z", "2016-12-31T23:59:60Z", "2024-01-01T10:00:00+02:00",
                           "2024-01-01T10:00:00.123456789123Z"}) {
    auto ours = parse_rfc3339(text);
    auto codec = ql::json::parse_rfc3339(text);
    ASSERT_TRUE(ours) << text;
    ASSERT_TRUE(codec) << text;
    EXPECT_EQ(*ours, codec->instant) << text;
  }
}

// Fraction digits come in groups of three: none, 3, 6 or 9. That is why 250 ms is written .250 and
// not .25, and one extra microsecond widens it to .250001.
TEST(Rfc3339Test, WritesTheFewestFractionDigitsThatHoldTheValue) {
  const UtcTime base = utc("2024-05-23T10:11:12Z");
  EXPECT_EQ(format_rfc3339_utc(base), "2024-05-23T10:11:12Z");
  EXPECT_EQ(format_rfc3339_utc(base + 250ms), "2024-05-23T10:11:12.250Z");
  EXPECT_EQ(format_rfc3339_utc(base + 250001us), "2024-05-23T10:11:12.250001Z");
  EXPECT_EQ(format_rfc3339_utc(base + 1ns), "2024-05-23T10:11:12.000000001Z");
  // The offset form spells UTC as +00:00 where the other writer uses Z; the fraction rule is the
  // same.
  EXPECT_EQ(format_rfc3339_offset(base + 250ms), "2024-05-23T10:11:12.250+00:00");
}

TEST_F(DbTest, RecordingRoundTripsFromRowToRecordToJson) {
  auto db = open();
  // The values are picked to change on the way: created_at has an offset, the title has quotes to
  // escape, and record_end is no time at all. capture_mode is left out so that the column's
  // default shows up in the JSON.
  exec(db, R"SQL(
    INSERT INTO recordings (id, created_at, visited_at, title, kind, duration, transcript, audio_path, notes,
      is_favorite, record_start, record_end, event_id, event_start_time, folder_id, is_archived, archived_at,
      transcription_provider, cloud_capture_mode)
    VALUES ('r1', '2024-01-01T10:00:00+02:00', '2024-05-23T10:11:12.250Z', 'Weekly "sync"', 'recording', 3600,
      'hello', '/rec/r1/audio.wav', 'n', 1, '2024-01-01T08:00:00Z', 'not a time', 'ev', -5, 'f1', 1,
      '2024-06-01T00:00:00.000001Z', 'local', 'bot');
  )SQL");
  auto rows = query(db, "SELECT * FROM recordings");
  ASSERT_EQ(rows.size(), 1u);
  auto r = decode_recording_row(rows[0], db.clock());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->participants, std::vector<std::string>{});
  // An optional time that cannot be read becomes absent and does not fail the row.
  EXPECT_FALSE(r->record_end.has_value());
  // Compares the whole string, so key order, escaping and the explicit nulls are all fixed here. A
  // new or moved key means changing this text.
  EXPECT_EQ(recording_to_json_string(*r),
            R"({"id":"r1","created_at":"2024-01-01T08:00:00Z","visited_at":"2024-05-23T10:11:12.250Z",)"
            R"("title":"Weekly \"sync\"","kind":"recording","duration":3600,"transcript":"hello",)"
            R"("audio_path":"/rec/r1/audio.wav","capture_mode":"audio","storage_dir":null,"folder_id":"f1",)"
            R"("notes":"n","participants":[],"tags":[],"is_favorite":true,"record_start":"2024-01-01T08:00:00Z",)"
            R"("record_end":null,"event_id":"ev","event_title":null,"event_start_time":-5,"event_end_time":null,)"
            R"("event_attendees":null,"meeting_url":null,"is_archived":true,)"
            R"("archived_at":"2024-06-01T00:00:00.000001Z","merged_from_ids":null,"split_from_id":null,)"
            R"("transcription_provider":"local","cloud_capture_mode":"bot"})");
}

TEST_F(DbTest, RowOfAnOlderFileDecodesWithDefaults) {
  auto db = open();
  exec(db, R"SQL(
    INSERT INTO recordings (id, created_at, title, notes) VALUES ('r1', '2024-01-01 10:00:00', 't', '');
  )SQL");
  // The columns an early file had, NULL notes included.
  auto rows = query(db,
                    "SELECT id, created_at, visited_at, title, duration, NULL AS transcript, audio_path, "
                    "NULL AS notes, is_favorite, '2024-01-01 10:00:00' AS record_start, record_end "
                    "FROM recordings");
  // kind, capture_mode, is_archived and folder_id are not in this SELECT, so their values below
  // come from the decoder and not from the table's defaults.
  auto r = decode_recording_row(rows.at(0), db.clock());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->kind, "recording");
  EXPECT_EQ(r->capture_mode, "audio");
  EXPECT_EQ(r->notes, "");
  EXPECT_FALSE(r->is_archived);
  // The same unreadable text serves as created_at and record_start: the optional field is dropped,
  // while the required one takes the clock's time.
  EXPECT_FALSE(r->record_start.has_value());
  EXPECT_FALSE(r->folder_id.has_value());
  // Not RFC 3339: the time of decoding, from the injected clock.
  EXPECT_EQ(r->created_at, time_point_cast<nanoseconds>(rt->clock().system_now()));
  const auto json = nlohmann::json::parse(recording_to_json_string(*r));
  EXPECT_EQ(json["notes"], "");
  EXPECT_TRUE(json["transcript"].is_null());
  EXPECT_FALSE(json.contains("folder_id"));
  // The round trip test writes 29 keys; three of them, folder_id included, are left out here
  // because they have no value, which gives 26. Other unset fields, such as transcript, are still
  // written as null.
  EXPECT_EQ(json.size(), 26u);  // the 25 keys always written plus kind
}

TEST_F(DbTest, EmptyKindStaysEmptyAndOtherStorageClassesFallBack) {
  auto db = open();
  // Literals are needed here because a TEXT column would turn 5 into '5' on storing, and the
  // decoder would never meet the wrong type.
  auto rows = query(db,
                    "SELECT 'r1' AS id, '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, "
                    "'t' AS title, '' AS kind, NULL AS duration, NULL AS audio_path, 0 AS is_favorite, "
                    "NULL AS record_start, NULL AS record_end, 7 AS capture_mode, 'x' AS event_start_time, "
                    "'yes' AS is_archived, 5 AS notes");
  auto r = decode_recording_row(rows.at(0), db.clock());
  ASSERT_TRUE(r) << r.error().message;
  // Only a missing kind column gives "recording"; an empty text is a value and is kept, in the
  // JSON too.
  EXPECT_EQ(r->kind, "");
  // For these optional columns a value of the wrong type counts as no value: 7 gives the default
  // capture mode, 'x' no event start, 'yes' not archived and 5 empty notes.
  EXPECT_EQ(r->capture_mode, "audio");
  EXPECT_FALSE(r->event_start_time.has_value());
  EXPECT_FALSE(r->is_archived);
  EXPECT_EQ(r->notes, "");
  EXPECT_EQ(nlohmann::json::parse(recording_to_json_string(*r))["kind"], "");
}

TEST_F(DbTest, RequiredColumnsMustBePresentAndDecode) {
  auto db = open();
  // The smallest set of columns that decodes. It must pass first, so that each failure below can
  // be put down to the one column its case changes.
  const std::string base =
      "SELECT 'r1' AS id, '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, "
      "'t' AS title, NULL AS duration, NULL AS audio_path, 0 AS is_favorite, NULL AS record_start, "
      "NULL AS record_end";
  ASSERT_TRUE(decode_recording_row(query(db, base).at(0), db.clock()));
  struct Case {
    std::string sql;
    std::string column;
  };
  // The id and record_end cases leave the column out; the others keep it with a value that cannot
  // be decoded. record_end may be NULL, as in the base query, but it may not be missing. A NULL
  // created_at is an error, unlike a text that is no time.
  const std::vector<Case> cases = {
      {"SELECT '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, 't' AS title, "
       "NULL AS duration, NULL AS audio_path, 0 AS is_favorite, NULL AS record_start, NULL AS record_end",
       "id"},
      {"SELECT 'r1' AS id, NULL AS created_at, '2024-01-01T00:00:00Z' AS visited_at, 't' AS title, "
       "NULL AS duration, NULL AS audio_path, 0 AS is_favorite, NULL AS record_start, NULL AS record_end",
       "created_at"},
      {"SELECT 'r1' AS id, '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, 't' AS title, "
       "'long' AS duration, NULL AS audio_path, 0 AS is_favorite, NULL AS record_start, NULL AS record_end",
       "duration"},
      {"SELECT 'r1' AS id, '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, 't' AS title, "
       "NULL AS duration, NULL AS audio_path, NULL AS is_favorite, NULL AS record_start, NULL AS record_end",
       "is_favorite"},
      {"SELECT 'r1' AS id, '2024-01-01T00:00:00Z' AS created_at, '2024-01-01T00:00:00Z' AS visited_at, 't' AS title, "
       "NULL AS duration, NULL AS audio_path, 0 AS is_favorite, NULL AS record_start",
       "record_end"},
  };
  for (const auto& c : cases) {
    auto r = decode_recording_row(query(db, c.sql).at(0), db.clock());
    ASSERT_FALSE(r) << c.column;
    // The message has to name the column at fault.
    EXPECT_NE(r.error().message.find(c.column), std::string::npos) << r.error().message;
  }
}

TEST(RecordingDirTest, PrefersStorageDirThenTheMediaFolderThenBaseAndId) {
  struct Case {
    std::optional<std::string> storage_dir, audio_path, video_path;
    std::filesystem::path expected;
  };
  // storage_dir is taken as it stands, outer spaces included. Next comes the parent folder of the
  // audio path, then that of the video path. A bare "audio.wav" or an empty path has no parent
  // folder, so the result is base plus id.
  const std::vector<Case> cases = {
      {" /keep/spaces ", "/a/b.wav", std::nullopt, " /keep/spaces "},
      {std::nullopt, "/rec/abc/audio.wav", "/v/x.mp4", "/rec/abc"},
      {std::nullopt, std::nullopt, "/rec/abc/video.mp4", "/rec/abc"},
      {std::nullopt, std::nullopt, std::nullopt, "/base/abc"},
      {std::nullopt, "audio.wav", std::nullopt, "/base/abc"},
      {std::nullopt, "", std::nullopt, "/base/abc"},
  };
  for (const auto& c : cases) {
    Recording r;
    r.id = "abc";
    r.storage_dir = c.storage_dir;
    r.audio_path = c.audio_path;
    r.video_path = c.video_path;
    EXPECT_EQ(recording_dir_in_base(r, "/base"), c.expected) << c.expected;
  }
}

TEST_F(DbTest, InsertedRecordingIsFoundByTitleNotesAndTranscriptWords) {
  auto db = open();
  exec(db, R"SQL(
    INSERT INTO recordings (id, title, notes, transcript) VALUES
      ('r1', 'Quarterly budget review', 'Ask Anna about hiring', 'we discussed the roadmap for next year'),
      ('r2', 'Standup', 'nothing new', 'short update');
  )SQL");
  // Turns the text into a match expression, runs it and returns the ids, best match first. The
  // text must hold something to search for, since the expression is dereferenced even when the
  // check before it fails.
  auto search = [&](std::string text) {
    auto match = fts_match_query(text);
    EXPECT_TRUE(match);
    auto rows = *run(db, [m = *match](Connection& c) -> Result<std::vector<Row>> {
      // bm25 takes one weight per index column in column order, so the first column adds nothing
      // to the score. Better matches score lower, hence the ascending order.
      auto st = QL_TRY(c.prepare("SELECT id FROM recordings_fts WHERE recordings_fts MATCH ?1 "
                                 "ORDER BY bm25(recordings_fts, 0.0, 10.0, 5.0, 1.0)"));
      st.bind(1, m);
      return st.query_all();
    });
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(*r.text("id"));
    return ids;
  };
  EXPECT_EQ(search("budget"), std::vector<std::string>{"r1"});
  // Words match as prefixes and without regard to case, and repeated spaces do not matter: "quart"
  // finds "Quarterly".
  EXPECT_EQ(search("quart  REVIEW"), std::vector<std::string>{"r1"});
  EXPECT_EQ(search("anna hiring"), std::vector<std::string>{"r1"});
  EXPECT_EQ(search("roadmap"), std::vector<std::string>{"r1"});
  // Every word must occur in the same recording; "budget" is only in r1 and "standup" only in r2.
  EXPECT_EQ(search("budget standup"), std::vector<std::string>{});
  // Quotes and FTS operators in the text are matched as words, never parsed.
  EXPECT_EQ(search("\"short\" update"), std::vector<std::string>{"r2"});
  // Taken as a word prefix, NOT finds "nothing" in r2's notes.
  EXPECT_EQ(search("NOT"), std::vector<std::string>{"r2"});
  // r2 has "nothing" but no word starting with "or", so nothing is found. Read as operators, the
  // text would not be a valid expression.
  EXPECT_EQ(search("-nothing OR"), std::vector<std::string>{});
}

}  // namespace
}  // namespace ql::db
