// How a dictation ended, recorded on its snippet through the command
// surface over a real library.

#include <gtest/gtest.h>

#include "library_fixture.hpp"

namespace ql::commands::test {
namespace {

using nlohmann::json;

// Each test seeds a row, sends one command and reads the auto_trigger_debug column back as JSON.
// The stored text has to be checked because the reply is null even when the command wrote nothing.
struct SnippetCommandsTest : LibraryTest {
  // Adds the row first, then sets the debug text with an UPDATE of its own. The text is bound as a
  // parameter, so JSON full of quotes or text that is no JSON goes in unchanged. With nullopt the
  // column stays null.
  void snippet(const std::string& id, std::optional<std::string> debug, const std::string& transcript = "") {
    add(id, "2025-03-05T13:07:00Z", "Snippet", "", transcript, "snippet");
    if (debug) {
      auto done = runtime->block_on(database->run([id, text = *debug](db::Connection& c) -> Result<void> {
        auto st = QL_TRY(c.prepare("UPDATE recordings SET auto_trigger_debug = ?2 WHERE id = ?1"));
        st.bind_all(id, text);
        QL_TRY(st.execute());
        return {};
      }));
      // A fatal assertion needs a function that returns void. It leaves this helper only; the
      // calling test runs on.
      ASSERT_TRUE(done);
    }
  }
  // Gives null both for a missing row and for a null column, so a test that expects null cannot
  // tell the two apart. The id is pasted into the SQL and must hold no single quote.
  json debug_of(const std::string& id) {
    auto rows = sql("SELECT auto_trigger_debug FROM recordings WHERE id = '" + id + "'");
    if (rows.empty() || !rows[0].text("auto_trigger_debug")) return nullptr;
    return json::parse(*rows[0].text("auto_trigger_debug"));
  }
  // Names no backend and asks for the retry to be counted; the first test depends on both.
  static json failed_outcome(const std::string& id) {
    return json{{"recordingId", id}, {"status", "failed"},   {"stage", "transcription"},
                {"code", "empty_transcript"}, {"message", "Nothing was heard."}, {"incrementRetryCount", true}};
  }
};

TEST_F(SnippetCommandsTest, AnOutcomeCountsItsRetryAndKeepsTheOtherKeys) {
  // Starts from a count of 2, so one increment must store 3. The backend and the two keys beside
  // dictationOutcome are there to show that the command merges.
  snippet("s", R"({"debugKind":"hotkey","trigger":{"x":1},"dictationOutcome":{"retryCount":2,"backend":"whisper"}})");
  EXPECT_EQ(answer("save_dictation_snippet_outcome", failed_outcome("s")), nullptr);
  const json stored = debug_of("s");
  EXPECT_EQ(stored["debugKind"], "hotkey");
  EXPECT_EQ(stored["trigger"], json({{"x", 1}}));
  const json& outcome = stored["dictationOutcome"];
  EXPECT_EQ(outcome["retryCount"], 3);
  EXPECT_EQ(outcome["status"], "failed");
  EXPECT_EQ(outcome["stage"], "transcription");
  EXPECT_EQ(outcome["code"], "empty_transcript");
  EXPECT_EQ(outcome["backend"], "whisper");  // kept: the call named none

  // Without the increment the count stays.
  json again = failed_outcome("s");
  // With the key gone the stored 3 must neither rise to 4 nor start over.
  again.erase("incrementRetryCount");
  EXPECT_EQ(answer("save_dictation_snippet_outcome", again), nullptr);
  EXPECT_EQ(debug_of("s")["dictationOutcome"]["retryCount"], 3);
}

TEST_F(SnippetCommandsTest, MissingOrUnreadableMetadataIsReplaced) {
  // "null" and "text" are row ids: the first row has no metadata, the second holds words that do
  // not parse as JSON.
  snippet("null", std::nullopt);
  snippet("text", "legacy text");
  for (const char* id : {"null", "text"}) EXPECT_EQ(answer("save_dictation_snippet_outcome", failed_outcome(id)), nullptr);
  const json fresh = debug_of("null");
  EXPECT_EQ(fresh["debugKind"], "snippet-trigger");
  EXPECT_EQ(fresh["reason"], "Snippet trigger metadata was unavailable.");
  // Only text that could not be read is carried over under this key; a null column had nothing to
  // keep.
  EXPECT_FALSE(fresh.contains("legacyDebugPayload"));
  // With no earlier count the increment starts from 0.
  EXPECT_EQ(fresh["dictationOutcome"]["retryCount"], 1);
  EXPECT_EQ(debug_of("text")["legacyDebugPayload"], "legacy text");
  EXPECT_EQ(debug_of("text")["debugKind"], "snippet-trigger");
}

TEST_F(SnippetCommandsTest, AnOutcomeForARecordingChangesNothing) {
  // Leaves out the kind argument that snippet() passes, so the row is an ordinary recording.
  add("r", "2025-03-05T13:07:00Z", "Meeting", "", "");
  EXPECT_EQ(answer("save_dictation_snippet_outcome", failed_outcome("r")), nullptr);
  EXPECT_EQ(debug_of("r"), nullptr);
  EXPECT_EQ(answer("save_dictation_snippet_outcome", failed_outcome("nobody")), nullptr);
}

TEST_F(SnippetCommandsTest, AResultRecordsThePlainSuccessUnlessAWarningIsThere) {
  snippet("s", std::nullopt);
  EXPECT_EQ(answer("save_dictation_snippet_result",
                   json{{"recordingId", "s"}, {"notes", "Hello."}, {"sourceApp", "Editor"}, {"dictationTone", nullptr}}),
            nullptr);
  auto rows = sql("SELECT notes, source_app, dictation_tone, kind FROM recordings WHERE id = 's'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("notes"), "Hello.");
  EXPECT_EQ(rows[0].text("source_app"), "Editor");
  EXPECT_EQ(rows[0].text("dictation_tone"), std::nullopt);
  // The row had no metadata, so this outcome was written by the result command itself.
  const json outcome = debug_of("s")["dictationOutcome"];
  EXPECT_EQ(outcome["status"], "succeeded");
  EXPECT_EQ(outcome["stage"], "cleanup");
  EXPECT_EQ(outcome["message"], "Dictation was transcribed and saved successfully.");

  // A warning already stored must survive the plain success that the result would otherwise
  // record.
  snippet("warned", R"({"dictationOutcome":{"status":"succeeded_with_warning","retryCount":1}})");
  EXPECT_EQ(answer("save_dictation_snippet_result", json{{"recordingId", "warned"}, {"notes", "Hi"}}), nullptr);
  EXPECT_EQ(debug_of("warned")["dictationOutcome"]["status"], "succeeded_with_warning");

  snippet("blank", std::nullopt);
  EXPECT_EQ(answer("save_dictation_snippet_result", json{{"recordingId", "blank"}, {"notes", " \n "}}), nullptr);
  EXPECT_EQ(debug_of("blank"), nullptr);  // no outcome for an empty text
}

TEST_F(SnippetCommandsTest, AResultNeverTurnsARecordingIntoASnippet) {
  // The row has notes of its own, which the dictated text must not overwrite.
  add("r", "2025-03-05T13:07:00Z", "Meeting", "Meeting notes", "");
  EXPECT_EQ(answer("save_dictation_snippet_result", json{{"recordingId", "r"}, {"notes", "Dictated"}}), nullptr);
  auto rows = sql("SELECT notes, kind, auto_trigger_debug FROM recordings WHERE id = 'r'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("kind"), "recording");
  EXPECT_EQ(rows[0].text("notes"), "Meeting notes");
  EXPECT_EQ(rows[0].text("auto_trigger_debug"), std::nullopt);
  EXPECT_EQ(answer("save_dictation_snippet_result", json{{"recordingId", "nobody"}, {"notes", "x"}}), nullptr);
}

}  // namespace
}  // namespace ql::commands::test
