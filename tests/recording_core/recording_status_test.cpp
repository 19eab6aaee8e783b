/*
 * Pins the exact text of the recording core's status snapshots, debug records and refusal messages
 * by comparing each result with a literal. Most tests walk a table of cases built in memory, and
 * no state passes from one test to another, so they can run in any order. Two kinds of JSON are
 * told apart by their dumps: the ordered one lists fields as they were added, while a plain
 * `nlohmann::json` object sorts its keys. A renamed field, a changed order or a reworded sentence
 * therefore fails here.
 */
#include "audio/audio_health.hpp"
#include "recording_core/recording_status.hpp"

#include <gtest/gtest.h>

#include "recording_core/recording_debug_records.hpp"

namespace ql::recording_core {
namespace {

// The expected ID is checked first: an empty or absent one is refused as missing, whether or not a
// recording runs. After that the comparison is exact, with no trimming, so an active "42 " does
// not match "42". No refusal (`nullopt`) means control may go ahead.
TEST(ExpectedRecordingTest, ControlActsOnlyOnTheRecordingTheFrontEndMeant) {
  struct Case {
    std::optional<std::string_view> active;
    std::optional<std::string_view> expected;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases{
      {std::nullopt, "", "Recording control requires an expected recording ID"},
      {"42", std::nullopt, "Recording control requires an expected recording ID"},
      {std::nullopt, "42", "Recording ended before control could run (expected 42)"},
      {"42 ", "42", "Recording changed before control could run (expected 42, active 42 )"},
      {"41", "42", "Recording changed before control could run (expected 42, active 41)"},
      {"42", "42", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_expected_recording(c.active, c.expected), c.refusal)
        << c.active.value_or("<none>") << " / " << c.expected.value_or("<none>");
  }
}

TEST(RecordingStatusTest, SnapshotAndPayloadsKeepTheirFieldOrder) {
  EXPECT_EQ(serialize_recording_status({true, false, "42", 13}).value(),
            R"({"is_recording":true,"is_paused":false,"session_id":"42","active_elapsed_seconds":13})");
  // With nothing set, the two optional fields are still written, as null, so a reader finds the
  // same four keys whether or not a recording runs.
  EXPECT_EQ(serialize_recording_status({}).value(),
            R"({"is_recording":false,"is_paused":false,"session_id":null,"active_elapsed_seconds":null})");

  // Braces fill the fields by position. The session ID is given twice because the payload carries
  // it both inside the nested status and as `currentRecordingId`. These keys are camelCase, while
  // the status snapshot above uses snake_case.
  DictationBeginPayload begin{"deepgram", std::nullopt, {true, true, false, "snippet_1"}, "snippet_1"};
  EXPECT_EQ(to_ordered_json(begin).dump(),
            R"({"backend":"deepgram","frontmostApp":null,)"
            R"("recordingStatus":{"isRecording":true,"isPaused":true,"isStarting":false,"sessionId":"snippet_1"},)"
            R"("currentRecordingId":"snippet_1"})");
}

TEST(RecordingStatusTest, AudioHealthKeepsFieldOrderAsTextAndSortsAsAValue) {
  // All nine values differ, so two swapped fields would show. `droppedSaveMixed`, for example, is
  // 3 and comes third among the counters in the ordered text but fourth in the sorted one.
  const audio::AudioHealthSnapshot s{100, 90, 0, 80, 1, 2, 3, 4, 5};
  EXPECT_EQ(to_ordered_json(s).dump(),
            R"({"nowMs":100,"lastMicReceivedMs":90,"lastSpeakerReceivedMs":0,"lastAudioLevelsEmitMs":80,)"
            R"("droppedMic":1,"droppedSpeaker":2,"droppedSaveMixed":3,"droppedProcessMic":4,)"
            R"("droppedProcessSpeaker":5})");
  EXPECT_EQ(audio::to_json_value(s).dump(),
            R"({"droppedMic":1,"droppedProcessMic":4,"droppedProcessSpeaker":5,"droppedSaveMixed":3,)"
            R"("droppedSpeaker":2,"lastAudioLevelsEmitMs":80,"lastMicReceivedMs":90,"lastSpeakerReceivedMs":0,)"
            R"("nowMs":100})");
}

// Colons, underscores and hyphens in the context split words, and each word gets a capital:
// "hotkey:push_to-talk" becomes "Hotkey Push To Talk". A context made only of separators leaves
// out the "via" part, and a blank application leaves out the "while focused on" part. A name that
// isn't blank keeps its outer spaces. Origins match by case, so "Notchbar" falls back to "snippet
// trigger" although "notchbar" is known.
TEST(SnippetTriggerDebugTest, ReasonNamesOriginContextAndApplication) {
  struct Case {
    std::string_view origin;
    std::optional<std::string_view> context;
    std::optional<std::string_view> app;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"dictation-hotkey", "hotkey:push_to-talk", "Mail",
       "Snippet session started from Dictation Hotkey via Hotkey Push To Talk while focused on Mail."},
      {"notchbar", std::nullopt, std::nullopt, "Snippet session started from Notch Bar."},
      {"dictation-bar", ":_-::", "  ", "Snippet session started from Dictation Bar."},
      {"tray", "menu", " Visual Studio Code ",
       "Snippet session started from snippet trigger via Menu while focused on  Visual Studio Code ."},
      {"Notchbar", "2fast", std::nullopt, "Snippet session started from snippet trigger via 2fast."},
  };
  for (const auto& c : cases) EXPECT_EQ(snippet_trigger_reason(c.origin, c.context, c.app), c.reason);
}

TEST(SnippetTriggerDebugTest, RecordIsCompactWithSortedKeysAndNeedsAnOrigin) {
  // Fields not set here show the defaults in the record: the tone, parent recording and context
  // come out as null, and the other two flags as false.
  SnippetTriggerInput input;
  input.recorded_at = "2026-12-16T20:00:00+00:00";
  input.origin = "dictation-bar";
  input.source_app = "Notes";
  input.mic_muted = true;
  EXPECT_EQ(build_snippet_trigger_debug(input),
            R"({"captureSystemAudio":false,"debugKind":"snippet-trigger","dictationTone":null,)"
            R"("micMuted":true,"origin":"dictation-bar","parentRecordingId":null,)"
            R"("reason":"Snippet session started from Dictation Bar while focused on Notes.",)"
            R"("recordedAt":"2026-12-16T20:00:00+00:00","sessionKind":"snippet","sourceApp":"Notes",)"
            R"("speakerMuted":false,"triggerContext":null})");
  // Everything else stays filled in, so the missing origin alone is what leaves no record.
  input.origin.reset();
  EXPECT_EQ(build_snippet_trigger_debug(input), std::nullopt);
}

// A detector decision is kept only for an automatic stop, and only if it is an object whose
// `eventType` is "auto-stop" and whose `recordingId` is the same string as the stopped
// recording's. A manual stop ignores even a matching decision. A source without its own sentence,
// such as "tray", is named as it stands in the reason.
TEST(RecordingEndTest, ReasonAndDetectorFollowTheStopSource) {
  const nlohmann::json matching = {{"eventType", "auto-stop"}, {"recordingId", "42"}, {"reason", "Call ended."}};
  // Still matches the recording, so it is kept as the detector although the reason has to come
  // from the fallback sentence.
  const nlohmann::json no_reason = {{"eventType", "auto-stop"}, {"recordingId", "42"}};
  const nlohmann::json other_recording = {{"eventType", "auto-stop"}, {"recordingId", "7"}, {"reason", "x"}};
  const nlohmann::json wrong_kind = {{"eventType", "auto-start"}, {"recordingId", "42"}, {"reason", "x"}};
  // The number 42 is not the string "42", so this decision counts as belonging to no matching
  // recording.
  const nlohmann::json numeric_id = {{"eventType", "auto-stop"}, {"recordingId", 42}, {"reason", "x"}};
  const std::string fallback =
      "The meeting detector requested an automatic stop, but its detailed decision was not available.";
  struct Case {
    const char* label;
    std::optional<std::string> source;
    std::optional<nlohmann::json> decision;
    std::string event_type;
    std::string reason;
    // Separate from `reason`, because the fallback sentence appears both with a kept decision and
    // with a dropped one.
    bool detector_kept;
  };
  const std::vector<Case> cases{
      {"no source", std::nullopt, matching, "stop", "Recording stopped, but the caller did not provide a reason.",
       false},
      {"manual", "manual", matching, "stop", "Recording stopped because you pressed Stop.", false},
      {"auto with decision", "auto-meeting", matching, "auto-stop", "Call ended.", true},
      {"auto, decision without reason", "auto-meeting", no_reason, "auto-stop", fallback, true},
      {"auto, other recording", "auto-meeting", other_recording, "auto-stop", fallback, false},
      {"auto, wrong kind", "auto-meeting", wrong_kind, "auto-stop", fallback, false},
      {"auto, numeric id", "auto-meeting", numeric_id, "auto-stop", fallback, false},
      {"auto, no decision", "auto-meeting", std::nullopt, "auto-stop", fallback, false},
      {"auto, not an object", "auto-meeting", nlohmann::json::array(), "auto-stop", fallback, false},
      {"capture failed", "audio-capture-failed", std::nullopt, "stop",
       "Recording stopped because audio capture could not recover. Audio captured before the interruption is being "
       "saved.",
       false},
      {"tray", "tray", std::nullopt, "stop", "Recording stopped by tray.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The two flags, meeting detected and automatic stop enabled, are given opposite values so
    // that the full dump after the loop would show them swapped.
    const auto record =
        build_recording_end_payload({"42", c.source, "2026-12-16T20:00:00+00:00", true, false, c.decision});
    EXPECT_EQ(record.at("eventType"), c.event_type);
    EXPECT_EQ(record.at("reason"), c.reason);
    // The decision is dereferenced only in rows that expect it to be kept, and those rows all hold
    // one. A dropped decision must appear as an explicit null, since `at` throws on a missing key.
    EXPECT_EQ(record.at("detector"), c.detector_kept ? *c.decision : nlohmann::json(nullptr));
    EXPECT_EQ(record.at("origin"), c.source ? nlohmann::json(*c.source) : nlohmann::json(nullptr));
  }
  EXPECT_EQ(build_recording_end_payload({"42", "manual", "T", true, false, std::nullopt}).dump(),
            R"({"autoStopEnabled":false,"detector":null,"eventType":"stop","meetingDetected":true,)"
            R"("origin":"manual","reason":"Recording stopped because you pressed Stop.","recordedAt":"T",)"
            R"("recordingId":"42","triggerStage":"stop-requested"})");
}

// A stored object keeps its other keys, but `recordingEnd` is replaced whole, so `{"old":true}`
// disappears instead of being merged. Text that is not an object, including valid JSON such as
// "[1,2]", is kept word for word as a string under `legacyDebugPayload`. Absent or blank text
// leaves nothing to keep, and blank includes the Unicode spaces U+00A0 and U+3000.
TEST(RecordingEndTest, MergeKeepsStoredObjectsAndWrapsAnythingElse) {
  const nlohmann::json record = {{"eventType", "stop"}};
  struct Case {
    std::optional<std::string_view> stored;
    const char* merged;
  };
  const std::vector<Case> cases{
      {std::nullopt, R"({"recordingEnd":{"eventType":"stop"}})"},
      {R"({"debugKind":"auto-start","recordingEnd":{"old":true}})",
       R"({"debugKind":"auto-start","recordingEnd":{"eventType":"stop"}})"},
      {"[1,2]", R"({"legacyDebugPayload":"[1,2]","recordingEnd":{"eventType":"stop"}})"},
      {"not json", R"({"legacyDebugPayload":"not json","recordingEnd":{"eventType":"stop"}})"},
      {"   ", R"({"recordingEnd":{"eventType":"stop"}})"},
      {"", R"({"recordingEnd":{"eventType":"stop"}})"},
      {"\u00A0\t\u3000", R"({"recordingEnd":{"eventType":"stop"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_recording_end_into_debug_payload(c.stored, record).dump(), c.merged) << c.stored.value_or("<none>");
  }
}

}  // namespace
}  // namespace ql::recording_core
