// A dictation snippet whose audio could not be saved, over the real
// library: what is kept of its text, the outcome its row records and what
// the front end is told; and the whole road from the snippet finaliser with
// the program's own session services.

#include "recording_core/snippet_finalizer.hpp"
#include "recording_flows/auto_stops.hpp"
#include "dictation/snippet_save_failure.hpp"
#include "session_fixture.hpp"

namespace ql::recording_flows::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Drives the fixture's start and stop commands so that each test works on a row those commands
// wrote, then reads the outcome back from that row.
class SnippetOutcomeTest : public SessionTest {
 protected:
  // A stopped snippet's row, with `transcript` stored on it when given.
  std::string snippet(std::optional<std::string> transcript) {
    // The source application and the tone given here are the values the tests later expect back in
    // the finalised event.
    const std::string id = start_ok({{"kind", "snippet"},
                                     {"origin", "dictation-hotkey"},
                                     {"sourceApp", "Notes"},
                                     {"dictationTone", "casual"}});
    EXPECT_TRUE(call("stop_recording", {{"origin", "manual"}}));
    // Without a transcript the column is left untouched, which lets a test tell "no text" from
    // stored text.
    if (transcript) EXPECT_TRUE(runtime->block_on(db::set_snippet_transcript(*database, id, *transcript)));
    // Events from the start and stop are dropped, so the counts a test takes afterwards cover the
    // finalising alone.
    recorded.clear();
    return id;
  }
  json outcome_of(const std::string& id) {
    // An unset column is read as "{}" and a missing key gives JSON null, so neither makes the
    // parse throw. The row itself must exist, since the result of row() is dereferenced unchecked.
    return json::parse(row(id)->auto_trigger_debug.value_or("{}")).value("dictationOutcome", json());
  }
};

TEST_F(SnippetOutcomeTest, TheTextThatIsLeftIsKeptAndTheOutcomeSaysWhetherThereWasAny) {
  struct Case {
    const char* name;
    std::optional<std::string> streamed;
    std::optional<std::string> stored;
    std::string backend;
    std::string transcript;
    std::optional<std::string> row_transcript;
    std::string status;
    std::string message;
    // Minimum wait, quiet window and maximum wait in milliseconds, in that order; the expected
    // figures differ by backend.
    std::vector<std::uint64_t> settle;
  };
  const std::string recovered = "Dictation text was recovered, but Dozovoza could not finish saving the captured audio.";
  const std::string lost = "Dozovoza could not finish saving the captured audio, so transcription could not complete.";
  // Text is looked for first in the streamed transcript, then in the row. In the third case "
  // streamed  text " beats "stored text" and replaces it in the row, with its white space trimmed
  // and collapsed.
  const Case cases[] = {
      {"the stored text, white space collapsed", std::nullopt, "  two \t\n  words  ", "whisper", "two words",
       "two words", "succeeded_with_warning", recovered, {90, 140, 780}},
      {"no text anywhere", std::nullopt, std::nullopt, "deepgram", "", std::nullopt, "failed", lost, {70, 110, 520}},
      {"the streamed text wins", std::string(" streamed  text "), "stored text", "apple_speech", "streamed text",
       "streamed text", "succeeded_with_warning", recovered, {35, 70, 220}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(1s);  // a new second, a new snippet id
    const std::string id = snippet(c.stored);
    ::ql::test::LogCapture log;
    runtime->block_on(dictation::persist_dictation_outcome({*runtime, events, settings}, state.try_get<db::Database>(),
                                                           c.streamed, id, c.backend));
    // This local hides the fixture member of the same name, which the call above still needed.
    const auto events = recorded.payloads_of("dictation-session-finalized");
    // Fatal on purpose: indexing the first payload below needs one to be there.
    ASSERT_EQ(events.size(), 1u);
    const json& e = events[0];
    EXPECT_EQ(e["id"], id);
    EXPECT_EQ(e["backend"], c.backend);
    EXPECT_EQ(e["transcript"], c.transcript);
    EXPECT_EQ(e["sourceApp"], "Notes");
    EXPECT_EQ(e["dictationTone"], "casual");
    EXPECT_EQ((std::vector<std::uint64_t>{e["settleMinWaitMs"].get<std::uint64_t>(),
                                          e["settleQuietWindowMs"].get<std::uint64_t>(),
                                          e["settleMaxWaitMs"].get<std::uint64_t>()}),
              c.settle);
    // Holds for the case without any text as well.
    EXPECT_EQ(e["hadSpeech"], true);
    EXPECT_EQ(e["saveFailed"], true);
    EXPECT_EQ(e["failureStage"], "audio");
    EXPECT_EQ(e["failureCode"], "audio_save_failed");
    EXPECT_EQ(e["failureMessage"], "Dozovoza could not finish saving the captured audio.");
    // With no text found the column stays null; it does not become an empty string.
    EXPECT_EQ(row(id)->transcript, c.row_transcript);
    const json stored = outcome_of(id);
    EXPECT_EQ(stored["status"], c.status);
    EXPECT_EQ(stored["stage"], "audio");
    EXPECT_EQ(stored["code"], "audio_save_failed");
    // The event's failure message is the same in each case, while the row's message depends on
    // whether text was left.
    EXPECT_EQ(stored["message"], c.message);
    EXPECT_EQ(stored["backend"], c.backend);
    // The length logged is that of the cleaned text: 9 for "two words", 0 for none, and 13 for
    // "streamed text", whose raw form has 16 characters.
    EXPECT_TRUE(log.contains("[FSM] finalizing snippet " + id + " without whole-clip pass (save failed); streamed "
                             "transcript " + std::to_string(c.transcript.size()) + " chars"));
    recorded.clear();
  }
}

TEST_F(SnippetOutcomeTest, WithoutALibraryOnlyTheWarningAndTheEventRemain) {
  // The call below looks the database up in this state, so it must be emptied first.
  state.clear();  // no database (nor anything else) under management
  runtime->block_on(dictation::persist_dictation_outcome({*runtime, events, settings}, state.try_get<db::Database>(),
                                                         std::string("hi"), "snippet_1", "whisper"));
  const auto events = recorded.payloads_of("dictation-session-finalized");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["transcript"], "hi");
  // The source application is kept on the row, so without a library it is null, while the streamed
  // text still gets through.
  EXPECT_EQ(events[0]["sourceApp"], nullptr);
}

TEST_F(SnippetOutcomeTest, ASnippetWhoseWavIsOnlyAHeaderEndsFailedWithTheSaveFailureNotice) {
  const std::string id = snippet(std::nullopt);
  // The save reported a failure and left a bare 44-byte header.
  ASSERT_TRUE(write_file_atomically(root / id / "mixed_audio.wav", "RIFF" + std::string(40, '\0')));
  recording_core::SnippetFinalizerInputs in{recording_core::RecorderApp{*runtime, events, settings}};
  in.snippet_id = id;
  in.backend = "whisper";
  // Taken from the manual clock, the one that advance() moves.
  in.teardown_started = clock().now();
  in.save_failed = std::make_shared<std::atomic<bool>>(true);
  // The hooks come from the fixture's recording services, so the finaliser reaches the failure
  // handling through them and the test never calls it directly.
  auto hooks = std::make_shared<const recording_core::SessionHooks>(session_hooks(*recording));
  bool done = false;
  // Run detached because block_on does not move the manual clock, so a timer the finaliser waits
  // on would not fire. The lambda captures by reference and moves `in` away, so `in` is not to be
  // used afterwards.
  spawn_detached(
      runtime->executor(),
      [&]() -> Task<void> {
        co_await recording_core::finalize_snippet(std::move(in), hooks);
        done = true;
      },
      "snippet finalizer");
  // Allows up to 25 s of manual time (100 steps of 250 ms) and stops as soon as the finaliser
  // returns.
  for (int i = 0; i < 100 && !done; ++i) advance(250ms);
  ASSERT_TRUE(done);
  const json stored = outcome_of(id);
  EXPECT_EQ(stored["status"], "failed");
  EXPECT_EQ(stored["code"], "audio_save_failed");
  const auto events = recorded.payloads_of("dictation-session-finalized");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["saveFailed"], true);
  EXPECT_EQ(events[0]["failureCode"], "audio_save_failed");
  // The stop command's own events were cleared in snippet(), so this single notice, carrying the
  // bare id, was sent during the finalising.
  EXPECT_EQ(recorded.payloads_of("recording-stopped"), std::vector<json>{id});
}

}  // namespace
}  // namespace ql::recording_flows::test
