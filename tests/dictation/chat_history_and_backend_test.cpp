// Where a recording's chat history lives, the override preference, and the
// whole-clip engine names.

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/db_fixture.hpp"
#include "db/recording_queries.hpp"
#include "dictation/chat_history.hpp"
#include "dictation/stt_backend.hpp"
#include "support/real_app.hpp"

namespace ql::dictation {
namespace {

namespace fs = std::filesystem;

// The tests check path lookup, text preference and engine-name parsing by comparing returned
// values. The fixture's helper runs the chat history lookup to its end on the runtime and hands it
// whatever the shared database pointer holds at that moment. The first two lookup tests leave that
// pointer null; the third seeds a library, opens it and inserts a row before it asks for a path.
// The last two tests need neither runtime nor database.
class ChatHistoryTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  Result<fs::path> path_for(std::string id) { return runtime->block_on(chat_history_path(database, std::move(id))); }
  std::shared_ptr<db::Database> database;  // none unless a test opens one
};

TEST_F(ChatHistoryTest, AnUnknownRecordingLivesUnderTheDataFolder) {
  EXPECT_EQ(path_for("rec_1"), Result<fs::path>(home.app_data() / "recordings" / "rec_1" / "chat_history.json"));
}

TEST_F(ChatHistoryTest, IdsThatAreNotPlainNamesAreRefused) {
  // The id becomes one folder name in the path, so each of these would change its shape: "../x"
  // climbs out of the recordings folder, an empty id adds no folder, and joining an absolute path
  // discards everything before it.
  for (const char* id : {"../x", "..", ".", "", "a/b", "/etc/passwd", "a\\b"}) {
    auto path = path_for(id);
    EXPECT_FALSE(path) << id;
  }
  // Stops the test before the next line reads an error from a result that holds a path.
  ASSERT_FALSE(path_for("../x"));
  EXPECT_NE(path_for("../x").error().message.find("recording id"), std::string::npos);
}

TEST_F(ChatHistoryTest, AKnownRecordingUsesItsOwnFolderAndAnUnknownOneStillFallsBack) {
  ::ql::test::TempDir library;
  db::test::seed_library(library.path());
  auto opened = runtime->block_on(db::open_database_in(*runtime, library.path()));
  ASSERT_TRUE(opened) << opened.error().message;
  database = std::make_shared<db::Database>(std::move(*opened));
  db::Recording row;
  row.id = "rec_7";
  row.title = "Stand-up";
  // Deliberately outside the default recordings layout, so the expected path can only come from
  // the stored row.
  row.storage_dir = (library.path() / "elsewhere" / "rec_7").string();
  ASSERT_TRUE(runtime->block_on(db::insert_recording(*database, row)));
  EXPECT_EQ(path_for("rec_7"), Result<fs::path>(library.path() / "elsewhere" / "rec_7" / "chat_history.json"));
  // No row has this id, so even with a database open the answer is under the app's data folder,
  // not the library's.
  EXPECT_EQ(path_for("rec_8"), Result<fs::path>(home.app_data() / "recordings" / "rec_8" / "chat_history.json"));
  // The fixture member outlives the local temporary folder, so its hold on the database is dropped
  // before that folder's destructor runs.
  database.reset();
}

TEST(TextPreference, TheOverrideWinsWhenItHasText) {
  EXPECT_EQ(trimmed_nonempty("  a b \n"), "a b");
  // A no-break space counts as blank, so trimming covers more than ASCII whitespace.
  EXPECT_EQ(trimmed_nonempty(" \u00a0 "), std::nullopt);
  EXPECT_EQ(prefer_override_converted(" base ", " override "), "override");
  EXPECT_EQ(prefer_override_converted(" base ", "   "), "base");
  EXPECT_EQ(prefer_override_converted(std::nullopt, " o"), "o");
  EXPECT_EQ(prefer_override_converted("  ", "\t"), std::nullopt);
  EXPECT_EQ(prefer_override_converted(std::nullopt, std::nullopt), std::nullopt);
}

TEST(DictationSttBackendNames, NamesParseAsTheTableSays) {
  using E = DictationSttEngine;
  struct Case {
    const char* name;
    DictationSttBackend backend;
  };
  // Matching is case-sensitive and unknown names fall back to Whisper. The text after the colon is
  // trimmed, and a blank model leaves "groq:" on its engine with no model, whereas
  // "ql_transcription:" with nothing after it falls back, and with a model it parses but the model
  // is dropped.
  for (const auto& c : std::vector<Case>{{"parakeet", {E::Parakeet, std::nullopt}},
                                         {"apple_speech", {E::AppleSpeech, std::nullopt}},
                                         {"ql_transcription", {E::Quillory, std::nullopt}},
                                         {"ql_transcription:gpt-4o-transcribe", {E::Quillory, std::nullopt}},
                                         {"ql_transcription:", {E::Whisper, std::nullopt}},
                                         {"groq", {E::Groq, std::nullopt}},
                                         {"groq:", {E::Groq, std::nullopt}},
                                         {"groq:  ", {E::Groq, std::nullopt}},
                                         {"groq: whisper-large-v3 ", {E::Groq, "whisper-large-v3"}},
                                         {"Groq", {E::Whisper, std::nullopt}},
                                         {"openai", {E::OpenAi, std::nullopt}},
                                         {"openai:gpt-4o-transcribe", {E::OpenAi, "gpt-4o-transcribe"}},
                                         {"groqx", {E::Whisper, std::nullopt}},
                                         {"whisper", {E::Whisper, std::nullopt}},
                                         {"deepgram", {E::Whisper, std::nullopt}},
                                         {"", {E::Whisper, std::nullopt}}}) {
    EXPECT_EQ(parse_dictation_stt_backend(c.name), c.backend) << c.name;
  }
}

}  // namespace
}  // namespace ql::dictation
