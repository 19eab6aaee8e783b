/*
 * Tests the pure helpers around the database: building search expressions, decoding detached rows
 * into records, writing those as JSON, and mapping records to the entries other parts show. No
 * database is opened; make_row() assembles a row in memory from column names and values, and the
 * decoders look the columns up by name. Serializers append to a string, and the expected text
 * fixes the member order and whether an absent value is written as null or left out.
 */
#include <gtest/gtest.h>

#include "db/conversions.hpp"
#include "db/library_folders.hpp"
#include "db/links.hpp"
#include "db/search.hpp"

namespace ql::db {
namespace {

// A detached row with the given columns.
Row make_row(std::vector<std::pair<std::string, Value>> columns) {
  // Names and values are parallel lists, so each pass of the loop must add to both. The columns
  // are taken by value, which is why the values can be moved out of them.
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<Value> values;
  for (auto& [n, v] : columns) {
    names->push_back(n);
    values.push_back(std::move(v));
  }
  return Row(std::move(names), std::move(values));
}

// Every term has to match, each as a prefix, so the quoted terms are joined with AND.
TEST(SearchTextTest, FtsMatchQueryQuotesEveryTermAsAPrefix) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // Terms are split at Unicode spaces as well, such as U+3000, U+00A0 and U+2003. Text with
  // nothing but spaces gives no query at all, so a caller has to handle that case. A quote inside
  // a term is doubled and the whole is quoted again: "hi" with its quotes becomes """hi"""*.
  const std::vector<Case> cases = {
      {"  team \t  sync\n", R"("team"* AND "sync"*)"},
      {"", std::nullopt},
      {" \u3000\u00a0 ", std::nullopt},
      {R"(say "hi")", R"("say"* AND """hi"""*)"},
      {"caf\u00e9\u2003bar", "\"caf\u00e9\"* AND \"bar\"*"},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_match_query(c.text), c.expected) << c.text;
}

// Unlike the query above, the words are joined with OR, so one hit is enough. The first sentence
// shrinks to anna, q3 and budget: common words go, the question mark is stripped and the rest is
// put in lower case. Lowering comes before duplicates are removed and is not limited to ASCII, so
// the accented pair collapses into one word.
TEST(SearchTextTest, KeywordMatchQueryKeepsDistinctMeaningfulWords) {
  EXPECT_EQ(keyword_match_query("What did Anna say about the Q3 budget?"), R"("anna"* OR "q3"* OR "budget"*)");
  EXPECT_EQ(keyword_match_query("Budget budget BUDGET"), R"("budget"*)");
  EXPECT_EQ(keyword_match_query("x ... !? the"), std::nullopt);
  EXPECT_EQ(keyword_match_query("\u00c9T\u00c9 \u00e9t\u00e9"), "\"\u00e9t\u00e9\"*");
  std::string many;
  // Twenty distinct words, w0 to w19, are offered. The first 16 are kept, so w15 is in the query
  // and w16 is not.
  for (int i = 0; i < 20; ++i) many += "w" + std::to_string(i) + " ";
  auto q = keyword_match_query(many);
  ASSERT_TRUE(q);
  EXPECT_NE(q->find("\"w15\"*"), std::string::npos);
  EXPECT_EQ(q->find("\"w16\"*"), std::string::npos);
  // Adding or removing a stop word means changing this number too.
  EXPECT_EQ(keyword_stop_words().size(), 50u);
}

TEST(SearchTextTest, LikePatternEscapesWildcardsAndBackslashes) {
  EXPECT_EQ(like_pattern(R"(50%_off\)"), R"(%50\%\_off\\%)");
  EXPECT_EQ(like_pattern(""), "%%");
  EXPECT_EQ(like_pattern(" Mixed "), "% Mixed %");
}

// The first value is the well-known SHA-256 digest of "abc", written as 64 lower case hex digits.
// Trimming happens before hashing, so stray spaces or a line break do not lead to a different key.
TEST(SearchTextTest, CatalogAccountKeyIsTheSha256OfTheTrimmedText) {
  EXPECT_EQ(catalog_account_key("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(catalog_account_key("  abc\n"), catalog_account_key("abc"));
  EXPECT_EQ(catalog_account_key("").size(), 64u);
}

// The terms may match in different fields of a folder, its id included. "plan" is found in the
// name of f1 and in the description of f3, but adding "q3" leaves only f1. With no terms nothing
// is filtered out.
TEST(SearchTextTest, MatchingFolderIdsNeedsEveryTerm) {
  const std::vector<LibraryFolder> folders = {
      {"f1", "Q3 Planning", "", "q3-planning"},
      {"f2", "Q3 Retro", "", "retro"},
      {"f3", "Roadmap", "plan for next year", "roadmap"},
  };
  EXPECT_EQ(matching_folder_ids(folders, {"q3", "plan"}), std::vector<std::string>{"f1"});
  EXPECT_EQ(matching_folder_ids(folders, {"plan"}), (std::vector<std::string>{"f1", "f3"}));
  EXPECT_EQ(matching_folder_ids(folders, {"f2"}), std::vector<std::string>{"f2"});
  EXPECT_EQ(matching_folder_ids(folders, {}).size(), 3u);
}

// The second "a" row, with n = 3, is dropped and the others keep their order, so whichever row
// comes first in the input decides what is kept.
TEST(SearchTextTest, UniqueRowsByIdKeepsTheFirstOfEach) {
  std::vector<Row> rows;
  for (auto [id, n] : std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}}) {
    rows.push_back(make_row({{"id", id}, {"n", std::int64_t{n}}}));
  }
  auto unique = unique_rows_by_id(std::move(rows));
  ASSERT_EQ(unique.size(), 3u);
  EXPECT_EQ(unique[0].integer("n"), 1);
  EXPECT_EQ(unique[1].text("id"), "b");
  EXPECT_EQ(unique[2].text("id"), "c");
}

// Only the four parameters vary; the other columns are the same in every case. collection_names
// holds text that is not JSON, so each test using this row also shows that a malformed list does
// not make decoding fail.
Row catalog_row(std::string type, std::string participants, Value calendar, Value count) {
  return make_row({{"entity_type", type}, {"entity_id", std::string("e1")}, {"public_id", Null{}},
                   {"title", std::string("T")}, {"display_ts", std::string("2024-05-01")},
                   {"participant_names", participants}, {"company_names", std::string("[\"Acme\"]")},
                   {"company_domains", std::string("[\"acme.io\", \"acme.com\"]")},
                   {"collection_names", std::string("not json")}, {"tags", Null{}},
                   {"calendar_title", calendar}, {"permission", std::string("edit")}, {"access", Null{}},
                   {"item_count", count}});
}

// Keywords are gathered from the participants, then the company names and domains. " Ann " is
// trimmed, "ann" is dropped as a repeat, and the calendar title "BOB" adds nothing beside "Bob".
// The subtitle is joined from the raw participant names instead, so it keeps both the spaces and
// the repeat.
TEST(CatalogEntryTest, KeywordsAreTrimmedAndUniqueIgnoringAsciiCase) {
  auto e = decode_catalog_entry_row(catalog_row("recording", R"([" Ann ", "ann", "Bob"])", std::string("BOB"), Null{}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->keywords, (std::vector<std::string>{"Ann", "Bob", "Acme", "acme.io", "acme.com"}));
  EXPECT_EQ(e->subtitle, " Ann , ann, Bob");
  std::string out;
  serialize_catalog_entry(*e, out);
  // Members without a value are left out here, not written as null: there is no public id, access
  // or item count in the text.
  EXPECT_EQ(out, R"({"entityType":"recording","entityId":"e1","title":"T","subtitle":" Ann , ann, Bob",)"
                 R"("keywords":["Ann","Bob","Acme","acme.io","acme.com"],"displayTs":"2024-05-01","permission":"edit"})");
}

TEST(CatalogEntryTest, SubtitleDependsOnTheEntityType) {
  struct Case {
    std::string type;
    std::string participants;
    Value calendar;
    Value count;
    std::optional<std::string> subtitle;
  };
  // A folder shows its count, with the singular for 1 and nothing when the count is null. A
  // company shows the first of its domains. A recording shows at most three participants and falls
  // back to the calendar title, untrimmed; list elements that are not strings do not count as
  // participants. A person gets no subtitle even when participants and a count are present.
  const std::vector<Case> cases = {
      {"folder", "[]", Null{}, std::int64_t{1}, "1 recording"},
      {"folder", "[]", Null{}, std::int64_t{0}, "0 recordings"},
      {"folder", "[]", Null{}, Null{}, std::nullopt},
      {"company", "[]", Null{}, Null{}, "acme.io"},
      {"recording", R"(["A","B","C","D","E"])", Null{}, Null{}, "A, B, C"},
      {"recording", "[]", std::string(" Sync "), Null{}, " Sync "},
      {"recording", "[1, 2]", Null{}, Null{}, std::nullopt},
      {"person", R"(["A"])", Null{}, std::int64_t{3}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = decode_catalog_entry_row(catalog_row(c.type, c.participants, c.calendar, c.count));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->subtitle, c.subtitle) << c.type << " " << c.participants;
  }
  auto folder = decode_catalog_entry_row(catalog_row("folder", "[]", Null{}, Null{}));
  std::string out;
  serialize_catalog_entry(*folder, out);
  EXPECT_EQ(out.find("itemCount"), std::string::npos);
}

TEST(LinkRowsTest, UploadIdMayBeStoredAsANumber) {
  // With with_part false the part_number column is missing from the row altogether, which is a
  // different case from a column holding null.
  auto link_row = [](Value upload, bool with_part) {
    std::vector<std::pair<std::string, Value>> cols = {
        {"local_recording_id", std::string("r1")}, {"workspace_id", std::string("w")},
        {"environment", std::string("production")}, {"cloud_recording_id", Null{}},
        {"recording_upload_id", upload}, {"source", std::string(kLinkSourceDazize)},
        {"sync_status", std::string("pending")}, {"local_copy_disposition", Null{}}, {"last_error", Null{}},
        {"created_at", std::string("2024-05-01 09:30:00")}, {"updated_at", std::string("2024-05-01 09:30:01")}};
    if (with_part) cols.push_back({"part_number", std::int64_t{2}});
    return make_row(cols);
  };
  // An integer is turned into its decimal text, sign included, so the field is text however the
  // column was stored.
  EXPECT_EQ(decode_cloud_recording_link_row(link_row(std::int64_t{42}, true))->recording_upload_id, "42");
  EXPECT_EQ(decode_cloud_recording_link_row(link_row(std::int64_t{-7}, true))->recording_upload_id, "-7");
  EXPECT_EQ(decode_cloud_recording_link_row(link_row(std::string(""), true))->recording_upload_id, std::nullopt);
  EXPECT_EQ(decode_cloud_recording_link_row(link_row(Null{}, true))->recording_upload_id, std::nullopt);
  auto link = decode_cloud_recording_link_row(link_row(Null{}, false));
  ASSERT_TRUE(link);
  // A missing part number is tolerated and read as 0, in contrast to a missing workspace_id, which
  // further down is an error that names the column.
  EXPECT_EQ(link->part_number, 0);
  std::string out;
  serialize_cloud_recording_link(*link, out);
  // Here absent values are written as null, unlike in a catalogue entry, so every key is present
  // in the output.
  EXPECT_EQ(out, R"({"localRecordingId":"r1","workspaceId":"w","environment":"production","partNumber":0,)"
                 R"("cloudRecordingId":null,"recordingUploadId":null,"source":"dazize","syncStatus":"pending",)"
                 R"("localCopyDisposition":null,"lastError":null,"createdAt":"2024-05-01 09:30:00",)"
                 R"("updatedAt":"2024-05-01 09:30:01"})");
  auto missing = decode_cloud_recording_link_row(make_row({{"local_recording_id", std::string("r1")}}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("workspace_id"), std::string::npos);
}

TEST(LinkRowsTest, RetentionEntriesAndClaimsDecodeByName) {
  // The title is the first column of the row but comes near the end of the output, so neither
  // decoding nor writing depends on the column order.
  auto entry = decode_retention_entry_row(make_row({{"title", std::string("T")},
                                                    {"local_recording_id", std::string("r1")},
                                                    {"workspace_id", std::string("w")},
                                                    {"environment", std::string("staging")},
                                                    {"cloud_recording_id", std::string("c1")},
                                                    {"local_copy_disposition", std::string("pending")}}));
  ASSERT_TRUE(entry);
  std::string out;
  serialize_retention_entry(*entry, out);
  EXPECT_EQ(out, R"({"localRecordingId":"r1","workspaceId":"w","environment":"staging","cloudRecordingId":"c1",)"
                 R"("title":"T","localCopyDisposition":"pending"})");

  auto claim = decode_capture_claim_row(make_row({{"workspace_id", std::string("w")},
                                                  {"environment", std::string("local")},
                                                  {"claim_id", std::string("k")}, {"role", std::string("owner")},
                                                  {"claim_token", Null{}}, {"local_recording_id", Null{}},
                                                  {"request_json", std::string(R"({"a": [1, 2]})")},
                                                  {"sdk_upload_id", std::int64_t{5}},
                                                  {"canonical_recording_public_id", std::string("pub")},
                                                  {"created_at", std::string("c")}, {"updated_at", std::string("u")}}));
  ASSERT_TRUE(claim);
  EXPECT_FALSE(claim->claim_token);
  EXPECT_FALSE(claim->local_recording_id);
  EXPECT_FALSE(claim->sdk_upload_id);  // only the upload id of a link accepts a number
  // The stored request stays plain text: it is not parsed and written again, so even its spacing
  // survives.
  EXPECT_EQ(claim->request_json, R"({"a": [1, 2]})");
  EXPECT_EQ(claim->canonical_recording_public_id, "pub");
}

// A folder is recognised by its directory name, the last value of each entry. The path must have
// the form root, folder directory, recording id, with the file name after it in the case of an
// audio path.
TEST(FolderInferenceTest, FindsTheFolderFromTheRecordingsPaths) {
  const std::vector<LibraryFolder> folders = {
      {"first", "", "", "media"}, {"second", "", "", "media"}, {"home", "", "", "home"}};
  struct Case {
    std::optional<std::string> storage_dir, audio_path;
    std::optional<std::string> expected;
  };
  // The first two folders share a directory name, and the earlier one wins. A blank storage
  // directory counts as none, so the audio path is used. Trailing or doubled slashes and "." parts
  // make no difference, but letter case does: ABC is not abc. A folder nested one level deeper is
  // not found, nor is a relative path.
  const std::vector<Case> cases = {
      {std::nullopt, "/lib/media/abc/audio.wav", "first"},
      {std::nullopt, "/lib/media/other/audio.wav", std::nullopt},
      {"   ", "/lib/home/abc/audio.wav", "home"},
      {"/lib/home/abc/", std::nullopt, "home"},
      {"/lib//home/./abc", std::nullopt, "home"},
      {"/lib/home/ABC", std::nullopt, std::nullopt},
      {"/lib/nested/home/abc", std::nullopt, std::nullopt},
      {std::nullopt, "audio.wav", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(infer_recording_folder_id("abc", c.storage_dir, c.audio_path, "/lib", folders), c.expected)
        << c.storage_dir.value_or("-") << " " << c.audio_path.value_or("-");
  }
}

// A blank title is replaced by a fixed one. The date is taken from created_at until record_start
// is set, which then takes precedence.
TEST(ConversionsTest, ChatContextTrimsAndDatesTheRecording) {
  Recording r;
  r.id = "r1";
  r.title = "  ";
  // Half a second is written as .500, three digits, while the whole second used further down gets
  // no fraction at all.
  r.created_at = *parse_rfc3339("2024-01-01T10:00:00.5Z");
  r.notes = "  n ";
  auto e = recording_chat_context(r);
  EXPECT_EQ(e, (ChatContextEntry{"r1", "Untitled recording", "2024-01-01T10:00:00.500+00:00", "n", ""}));
  r.title = " Sync ";
  r.record_start = *parse_rfc3339("2024-02-02T08:00:00Z");
  r.transcript = "\n hello \n";
  e = recording_chat_context(r);
  EXPECT_EQ(e.title, "Sync");
  EXPECT_EQ(e.date, "2024-02-02T08:00:00+00:00");
  EXPECT_EQ(e.transcript, "hello");
}

TEST(ConversionsTest, LiveTranscriptLinesNameTheSpeaker) {
  // Text and labels are trimmed. Without a usable label the source decides: "speaker" becomes
  // Speaker 2, and "mixed" with a blank label becomes Speaker 1. The last segment has a label but
  // no text, so it yields no line.
  const std::vector<LiveTranscriptSegment> segments = {
      {" hi ", "mic", " Ann "}, {"there", "speaker", std::nullopt}, {"x", "mixed", "  "}, {"   ", "mic", "Bob"}};
  EXPECT_EQ(live_transcript_lines(segments), (std::vector<std::string>{"[Ann] hi", "[Speaker 2] there", "[Speaker 1] x"}));
}

TEST(ConversionsTest, NotionConnectionsAreNamedAndFiltered) {
  // The type is compared exactly, so "Notion" with a capital is filtered out. The name is the
  // trimmed label, else the workspace name, else "Notion"; for id 4 the workspace name is a number
  // and therefore ignored. The status is case sensitive too: "active" and "syncing" count as
  // active, "Active" does not.
  const std::vector<IntegrationConnection> connections = {
      {1, "notion", " Docs ", "active", {}},
      {2, "Notion", "Other", "active", {}},
      {3, "notion", "", "Active", {{"workspaceName", "Team WS"}}},
      {4, "notion", std::nullopt, "syncing", {{"workspaceName", 7}}},
  };
  auto entries = notion_connection_entries(connections);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (NotionConnectionEntry{1, "Docs", std::nullopt, "active", true}));
  EXPECT_EQ(entries[1], (NotionConnectionEntry{3, "Team WS", "Team WS", "Active", false}));
  EXPECT_EQ(entries[2], (NotionConnectionEntry{4, "Notion", std::nullopt, "syncing", true}));
  EXPECT_EQ(notion_connection_entry_to_json(entries[2]).dump(),
            R"({"id":4,"name":"Notion","workspace_name":null,"status":"syncing","is_active":true})");
}

TEST(ConversionsTest, GroqAndParakeetListsKeepOnlyQualifyingModels) {
  // A model has to pass two tests. "whisper" is refused by the predicate, while "old" passes the
  // predicate but is dropped because of its own false flag.
  const std::vector<GroqModel> models = {{"llama", true, 8192, "meta"}, {"whisper", true, {}, {}}, {"old", false, {}, {}}};
  auto chat = groq_chat_models(models, [](std::string_view id) { return id != "whisper"; });
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0], (CloudModelEntry{"llama", "groq", 8192, "meta"}));

  // A type local to the test is enough, since the function is a template that takes the names of
  // the elements the predicate accepts, in catalogue order.
  struct Model {
    std::string name;
    bool complete;
  };
  const std::vector<Model> catalogue = {{"a", true}, {"b", false}, {"c", true}};
  EXPECT_EQ(installed_parakeet_models(catalogue, [](const Model& m) { return m.complete; }),
            (std::vector<std::string>{"a", "c"}));
}

// (1.0 + 0.5) / 2 is 0.75, (-0.25 + 0.25) / 2 is 0, and the unpaired 0.75 is averaged with silence
// to 0.375. All these numbers are exact in binary, which is why the floats can be compared with
// ==.
TEST(ConversionsTest, DownmixAveragesPairsAndHalvesAnOddLastSample) {
  EXPECT_EQ(downmix_stereo_to_mono({1.0f, 0.5f, -0.25f, 0.25f, 0.75f}), (std::vector<float>{0.75f, 0.0f, 0.375f}));
  EXPECT_EQ(downmix_stereo_to_mono({0.5f}), std::vector<float>{0.25f});
  EXPECT_TRUE(downmix_stereo_to_mono({}).empty());
}

}  // namespace
}  // namespace ql::db
