/*
 * Pins down how a finished dictation is judged and announced: the outcome class with its stage,
 * code and message, the wait times per backend, the event sent to the front end, the cleaning of
 * transcript lines and the setting for a final pass. The classification, timing and cleaning tests
 * call plain functions with tables of cases. The finalize tests run a whole session end through
 * the recorder fixture and then read back the event it recorded, and in one case the log. The
 * settings tests write a real settings file before loading.
 */
#include "recording_core/dictation_outcome.hpp"

#include <gtest/gtest.h>

#include "core/fs_util.hpp"
#include "recording_test_support.hpp"
#include "support/temp_dir.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

// Going by the labels, the four flags stand for text present, text saved, fallback used and speech
// heard, followed by optional overrides for stage, code and message. Text is looked at first: the
// "fallback" case has no speech flag and still succeeds with a warning.
TEST(DictationOutcomeTest, ClassificationFollowsTheFirstMatchingRow) {
  struct Case {
    const char* label;
    DictationOutcomeInput input;
    DictationOutcome expected;
  };
  // The success row expects no code, even though its input carries the overrides "x", "y" and "z".
  // An unsaved text takes over just the message; the remaining rows accept all three overrides.
  const std::optional<std::string> none;
  const std::vector<Case> cases{
      {"saved text",
       {true, true, false, true, "x", "y", "z"},
       {"succeeded", "transcription", none, "Dictation was transcribed successfully."}},
      {"unsaved text",
       {true, false, false, true},
       {"failed", "storage", "transcript_save_failed",
        "The transcription finished, but Dozovoza could not save the text."}},
      {"unsaved fallback text keeps stage and code",
       {true, false, true, true, "fallback", "other", "Custom."},
       {"failed", "storage", "transcript_save_failed", "Custom."}},
      {"fallback",
       {true, true, true, false},
       {"succeeded_with_warning", "fallback", "primary_failed_fallback_succeeded",
        "The local fallback recovered the dictation."}},
      {"fallback with overrides",
       {true, true, true, true, "retry", "code_x", "Msg."},
       {"succeeded_with_warning", "retry", "code_x", "Msg."}},
      {"speech without text",
       {false, false, false, true},
       {"failed", "transcription", "empty_transcript", "Audio was saved, but no usable transcript was produced."}},
      {"speech without text, overridden",
       {false, true, true, true, "stream", "stream_finalize_failed", "Lost."},
       {"failed", "stream", "stream_finalize_failed", "Lost."}},
      {"no speech",
       {false, true, false, false},
       {"empty", "capture", "no_speech_detected", "No speech was detected in this capture."}},
      {"no speech, overridden",
       {false, false, false, false, "warm", "muted", "Muted."},
       {"empty", "warm", "muted", "Muted."}},
  };
  // The label is printed on a mismatch, as the inputs alone are hard to tell apart.
  for (const auto& c : cases) EXPECT_EQ(classify_dictation_outcome(c.input), c.expected) << c.label;
}

// Matching is by exact, case-sensitive label: "openai" gets the cloud timing, but "OpenAI" and
// "openai-local" fall to the slowest default, as do unknown and empty names.
TEST(DictationOutcomeTest, BackendsSettleByExactLabel) {
  struct Case {
    std::string_view backend;
    // In order: minimum wait, quiet window and maximum wait, in milliseconds, as the settle fields
    // of the event show.
    DictationSettleTiming settle;
    std::chrono::milliseconds finaliser_wait;
  };
  const std::vector<Case> cases{
      {"apple_speech", {35, 70, 220}, 900ms},
      {"openai", {70, 110, 520}, 1800ms},
      {"openai:gpt-4o-transcribe", {70, 110, 520}, 1800ms},
      {"deepgram", {70, 110, 520}, 1800ms},
      {"ql_transcription", {70, 110, 520}, 1800ms},
      {"OpenAI", {90, 140, 780}, 2500ms},
      {"openai-local", {90, 140, 780}, 2500ms},
      {"whisper", {90, 140, 780}, 2500ms},
      {"", {90, 140, 780}, 2500ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dictation_settle_timing(c.backend), c.settle) << c.backend;
    EXPECT_EQ(finalizer_wait_for_backend(c.backend), c.finaliser_wait) << c.backend;
  }
}

// The fixture supplies `app`, the session's context, and `recorder`, which keeps the emitted
// events by name.
class DictationFinalizeTest : public test::RecorderTest {};

TEST_F(DictationFinalizeTest, NoticeWithoutFailureHasNullContextAndNoFailureKeys) {
  const auto outcome = finalize_dictation_session(
      app, {"snippet_1", "deepgram", "hello world", std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(outcome.outcome_class, "succeeded");
  const auto payloads = recorder.payloads_of("dictation-session-finalized");
  // Stops the test here if the event is missing or doubled, so that payloads[0] below is valid.
  ASSERT_EQ(payloads.size(), 1u);
  const auto& p = payloads[0];
  // Absent context is sent as a null value under its key, whereas the failure keys are left out
  // altogether. A reader of the event has to handle both forms.
  EXPECT_TRUE(p.at("sourceApp").is_null());
  EXPECT_TRUE(p.at("dictationTone").is_null());
  EXPECT_FALSE(p.contains("failureStage"));
  EXPECT_FALSE(p.contains("failureCode"));
  EXPECT_FALSE(p.contains("failureMessage"));
  // The manual clock's wall time starts at 1 700 000 000 s.
  EXPECT_EQ(p.at("emittedAtMs"), 1'700'000'000'000);
  // The maximum wait for "deepgram", which shows that the timing table feeds the event.
  EXPECT_EQ(p.at("settleMaxWaitMs"), 520);
}

// The event itself carries the record's order, as the front end receives it.
TEST_F(DictationFinalizeTest, EmittedEventKeepsTheRecordOrder) {
  (void)finalize_dictation_session(
      app, {"snippet_3", "whisper", "hi", "Mail", "casual",
            PrimaryDictationFailure{"deepgram", "stream_finalize_failed", "Dropped."}});
  // Compares the raw text, since looking values up by key would pass whatever the order.
  const auto texts = recorder.payload_texts_of("dictation-session-finalized");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            R"({"id":"snippet_3","backend":"whisper","transcript":"hi","sourceApp":"Mail","dictationTone":"casual",)"
            R"("settleMinWaitMs":90,"settleQuietWindowMs":140,"settleMaxWaitMs":780,"emittedAtMs":1700000000000,)"
            R"("hadSpeech":true,"saveFailed":false,"failureStage":"fallback",)"
            R"("failureCode":"primary_failed_fallback_succeeded",)"
            R"("failureMessage":"Dropped. Saved-audio retry (whisper) recovered the dictation."})");
}

TEST_F(DictationFinalizeTest, RecordKeepsItsFieldOrder) {
  // Filled by position, so moving a member of the struct breaks this test too. The three numbers
  // 90, 140 and 780 are the settle times, and 12 is the emission time.
  DictationSessionFinalizedPayload payload{"snippet_1",
                                           "whisper",
                                           "hi",
                                           "Mail",
                                           "casual",
                                           90,
                                           140,
                                           780,
                                           12,
                                           true,
                                           false,
                                           "fallback",
                                           "primary_failed_fallback_succeeded",
                                           "M."};
  EXPECT_EQ(to_ordered_json(payload).dump(),
            R"({"id":"snippet_1","backend":"whisper","transcript":"hi","sourceApp":"Mail","dictationTone":"casual",)"
            R"("settleMinWaitMs":90,"settleQuietWindowMs":140,"settleMaxWaitMs":780,"emittedAtMs":12,)"
            R"("hadSpeech":true,"saveFailed":false,"failureStage":"fallback",)"
            R"("failureCode":"primary_failed_fallback_succeeded","failureMessage":"M."})");
}

// A failure of the primary backend is passed in with the text that a second backend produced. The
// session still counts as succeeded, with a warning, and the failure fields of the event describe
// the recovery, not the code the primary gave.
TEST_F(DictationFinalizeTest, PrimaryFailureIsReportedAsARecoveredFallback) {
  // Set up before the call, so that the warning logged during it is captured.
  LogCapture log;
  const auto outcome = finalize_dictation_session(
      app, {"snippet_2", "whisper", "text", "Slack", "formal",
            PrimaryDictationFailure{"deepgram", "stream_finalize_failed", "Live transcription dropped."}});
  // Built from the primary's own message, a space, and a sentence naming the backend that did the
  // retry.
  const std::string message = "Live transcription dropped. Saved-audio retry (whisper) recovered the dictation.";
  EXPECT_EQ(outcome,
            (DictationOutcome{"succeeded_with_warning", "fallback", "primary_failed_fallback_succeeded", message}));
  const auto p = recorder.payloads_of("dictation-session-finalized").at(0);
  EXPECT_EQ(p.at("failureStage"), "fallback");
  EXPECT_EQ(p.at("failureCode"), "primary_failed_fallback_succeeded");
  EXPECT_EQ(p.at("failureMessage"), message);
  EXPECT_EQ(p.at("sourceApp"), "Slack");
  EXPECT_EQ(p.at("settleMinWaitMs"), 90);
  // The primary's own code, "stream_finalize_failed", goes to the log, while the event carries the
  // general fallback code.
  const std::string line =
      "[FSM] primary dictation backend deepgram failed (stream_finalize_failed); final backend=whisper";
  EXPECT_EQ(log.level_of(line), "WARN");
}

// A leading "[...]" label is removed only if text remains after it, so a bare "[00:01]" is kept.
// The server notice is dropped when it is the whole line; behind a label, the line comes back
// unchanged, label included. Trimming covers Unicode spaces such as U+00A0 and U+3000 as well as
// ASCII ones, and a line with nothing left gives nullopt.
TEST(TranscriptCleanTest, LinesLoseTheirLabelAndTheServerNotice) {
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> lines{
      {"[00:01] hello", "hello"},
      {"  [Speaker 1]   good morning  ", "good morning"},
      {"[00:01]", "[00:01]"},
      {"[00:01]    ", "[00:01]"},
      {"[00:01] transcription server connected", "[00:01] transcription server connected"},
      {"Transcription Server Connected", std::nullopt},
      {"  transcription server connected \r", std::nullopt},
      {"[unclosed label", "[unclosed label"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"plain", "plain"},
      {"\u00A0[00:03]\u3000caf\u00E9\u2003", "caf\u00E9"},
      {"\u2028\u00A0", std::nullopt},
  };
  for (const auto& [line, expected] : lines) EXPECT_EQ(clean_transcript_line(line), expected) << line;

  EXPECT_EQ(clean_transcript_text("hello\nworld"), "hello world");
  // Lines are cleaned one by one and the survivors joined with single spaces: the labelled notice
  // stays whole, the bare notice and blank lines vanish, and "[00:01] one\r" becomes "one".
  EXPECT_EQ(clean_transcript_text("[00:00] Transcription server connected\n\nTranscription Server Connected\n"
                                  "[00:01] one\r\n  \n[00:02] two\n"),
            "[00:00] Transcription server connected one two");
  EXPECT_EQ(clean_transcript_text(""), "");
  EXPECT_TRUE(is_server_connected_notice("  TRANSCRIPTION server CONNECTED\t"));
  // Case and outer whitespace are ignored, but an added full stop makes it ordinary text.
  EXPECT_FALSE(is_server_connected_notice("transcription server connected."));
}

class FinalPassSettingTest : public test::RecorderTest {
 protected:
  ql::test::TestHome home;

  // Returns void because ASSERT_TRUE needs it; a failed write marks the test as failed but leaves
  // just this helper, not the calling test. Creating the folder again is harmless, so the loop
  // below can call it for each case.
  void write_settings(std::string_view text) {
    std::filesystem::create_directories(home.app_data());
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json", text));
  }
};

TEST_F(FinalPassSettingTest, OnlyAStoredTrueBoolEnablesTheFinalPass) {
  EXPECT_FALSE(load_final_transcript_pass_enabled(app));  // no file, no key
  // The string "true" and the number 1 are not converted: the stored value must be a JSON bool.
  const std::vector<std::pair<std::string_view, bool>> cases{
      {R"({"final_transcript_pass_enabled": true})", true},
      {R"({"final_transcript_pass_enabled": false})", false},
      {R"({"final_transcript_pass_enabled": "true"})", false},
      {R"({"final_transcript_pass_enabled": 1})", false},
      {R"({"other": true})", false},
  };
  for (const auto& [text, expected] : cases) {
    SettingsStores fresh;  // one store per file: read each case anew
    // Shares the fixture's runtime and bus but has its own stores, so no case sees settings cached
    // by an earlier one.
    RecorderApp reader{*rt, bus, fresh};
    write_settings(text);
    EXPECT_EQ(load_final_transcript_pass_enabled(reader), expected) << text;
  }
}

TEST_F(FinalPassSettingTest, AStoreThatCannotBeOpenedCountsAsOff) {
  // Valid JSON, but an array where settings need an object; the loader answers false and reports
  // no error to its caller.
  write_settings("[1, 2, 3]");
  EXPECT_FALSE(load_final_transcript_pass_enabled(app));
}

}  // namespace
}  // namespace ql::recording_core
