/*
 * Calls the functions that tell the windows and the log about a recording, then compares what a
 * recorder on the event bus and a log capture picked up. Many payloads are compared as text, so
 * explicit nulls and number forms such as 2.0 are part of what is held fixed. The fixture's app,
 * bus and recorder serve a whole test, so the table tests clear the recorder before each case.
 * Spawned work runs only when the test drives the runtime, which lets a test look at the moment
 * between an announcement and the work it announces.
 */
#include "recording_core/recording_events.hpp"

#include <gtest/gtest.h>

#include "recording_core/audio_save_notices.hpp"
#include "recording_test_support.hpp"

namespace ql::recording_core {
namespace {

using test::LogCapture;

class RecordingEventsTest : public test::RecorderTest {};

TEST_F(RecordingEventsTest, ToastCarriesANullDescriptionWhenNoneIsGiven) {
  ASSERT_TRUE(emit_recorder_toast(app, "warning", "Live transcription paused", std::nullopt));
  ASSERT_TRUE(emit_recorder_toast(app, "error", "Upload failed", "Try again later"));
  const auto toasts = recorder.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 2u);
  // The missing description has to arrive as an explicit null, not as an absent key. The keys
  // appear in alphabetical order because nlohmann::json sorts them, whatever order they were set
  // in.
  EXPECT_EQ(toasts[0].dump(), R"({"description":null,"level":"warning","title":"Live transcription paused"})");
  EXPECT_EQ(toasts[1].dump(), R"({"description":"Try again later","level":"error","title":"Upload failed"})");
}

TEST_F(RecordingEventsTest, AFullDiskIsToldAtOnceAndItsEndReplacesTheKeptToast) {
  PendingFailureToasts toasts;
  tell_audio_save_stalled(bus, &toasts, "rec-42", "cannot write /r/mixed_audio.wav: No space left on device", 12.5);
  // This compares the text as it was sent, where recordingId comes before error, so unlike a dump
  // of a parsed payload it also fixes the order of the keys.
  EXPECT_EQ(recorder.payload_texts_of(kAudioSaveStalledEvent),
            std::vector<std::string>{R"({"recordingId":"rec-42","error":"cannot write /r/mixed_audio.wav: No space )"
                                     R"(left on device","writtenSeconds":12.5})"});
  auto kept = toasts.list();
  ASSERT_EQ(kept.size(), 1u);
  // The id is made of the recording's id and a fixed ending. The notice sent on resuming relies on
  // that to take this toast's place in the store instead of adding a second one.
  EXPECT_EQ(kept[0]["id"], "rec-42:audio-save");
  EXPECT_EQ(kept[0]["level"], "error");
  EXPECT_EQ(kept[0]["persistent"], true);
  EXPECT_EQ(kept[0]["title"], "Recording audio cannot be saved");
  // Keeping the toast does not replace sending it: the same call also puts one on the bus for
  // windows that are open now.
  EXPECT_EQ(recorder.payloads_of("recorder-toast").size(), 1u);

  tell_audio_save_resumed(bus, &toasts, "rec-42", 2.0);
  EXPECT_EQ(recorder.payload_texts_of(kAudioSaveResumedEvent),
            std::vector<std::string>{R"({"recordingId":"rec-42","lostSeconds":2.0})"});
  kept = toasts.list();
  ASSERT_EQ(kept.size(), 1u);  // the failure's toast is replaced
  EXPECT_EQ(kept[0]["level"], "warning");
  EXPECT_EQ(kept[0]["description"],
            "2.0 seconds of audio were lost while the disk was full; the recording keeps their place as silence.");
  // Without a toast store the toast still reaches the windows.
  tell_audio_save_resumed(bus, nullptr, "rec-43", 0.0);
  // Zero lost seconds choose a different sentence rather than "0.0 seconds", and the null store is
  // simply skipped.
  EXPECT_EQ(recorder.payloads_of("recorder-toast").back()["description"], "No audio was lost.");
}

TEST_F(RecordingEventsTest, StopNoticeSendsThreeEventsWithTheSessionIdInOrder) {
  LogCapture log;
  emit_recording_stopped(app, "rec-42");
  // Each payload is the bare id as a JSON string, not an object. The order counts, since the whole
  // list of events is compared.
  const std::vector<std::pair<std::string, nlohmann::json>> expected{
      {"recording-stopped", "rec-42"}, {"session-stopped", "rec-42"}, {"stopped", "rec-42"}};
  EXPECT_EQ(recorder.events(), expected);
  // Only the first of the three events is logged, once before it is sent and once after.
  EXPECT_EQ(log.recording_lines(), (std::vector<std::string>{
                                       "[FSM] Emitting recording-stopped event for visually stopped session: rec-42",
                                       "[FSM] Successfully emitted recording-stopped event.",
                                   }));
}

TEST_F(RecordingEventsTest, ProcessingEventsAreEachFollowedByTheirMirror) {
  struct Case {
    const char* name;
    ProcessingResult result;
    const char* mirror;  // nullptr: not mirrored
    const char* payload;
  };
  // The ok field has three states: null while the work runs, true on success and false on failure,
  // and only a failure carries an error. The event's name and the result are separate arguments,
  // which is why the progress row can reuse started().
  const std::vector<Case> cases{
      {"recording-processing-started", ProcessingResult::started(), "recording-finalizing",
       R"({"backend":"deepgram","error":null,"id":"rec-1","ok":null,"stage":"transcript-finalization"})"},
      {"recording-processing-finished", ProcessingResult::succeeded(), "recording-finalized",
       R"({"backend":"deepgram","error":null,"id":"rec-1","ok":true,"stage":"transcript-finalization"})"},
      {"recording-processing-failed", ProcessingResult::failed("whisper crashed"), "recording-finalization-failed",
       R"({"backend":"deepgram","error":"whisper crashed","id":"rec-1","ok":false,"stage":"transcript-finalization"})"},
      {"recording-processing-progress", ProcessingResult::started(), nullptr,
       R"({"backend":"deepgram","error":null,"id":"rec-1","ok":null,"stage":"transcript-finalization"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    emit_processing_event(app, c.name, "rec-1", "deepgram", c.result);
    const auto events = recorder.events();
    // A name without a mirror must give exactly one event, so a mirror added for progress by
    // mistake would fail here.
    ASSERT_EQ(events.size(), c.mirror ? 2u : 1u);
    EXPECT_EQ(events[0].first, c.name);
    EXPECT_EQ(events[0].second.dump(), c.payload);
    if (c.mirror) {
      EXPECT_EQ(events[1].first, c.mirror);
      // The mirror carries the same payload under its other name, so a listener to either one
      // learns the same.
      EXPECT_EQ(events[1].second, events[0].second);
    }
  }
}

TEST_F(RecordingEventsTest, FinalizerIsAnnouncedBeforeItRunsAndReportsItsOwnEnd) {
  bool ran = false;
  // The callable is kept until the runtime reaches it, so what it captures by reference has to
  // live past run_until_idle below.
  spawn_recording_finalizer(app, "rec-9", "local", [this, &ran]() -> Task<void> {
    ran = true;
    emit_processing_event(app, kProcessingFailed, "rec-9", "local", ProcessingResult::failed("no model"));
    co_return;
  });
  // Returned at once: the finaliser has not run yet.
  EXPECT_FALSE(ran);
  // The started event and its mirror are sent inside the call itself, before the task has had a
  // turn.
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"recording-processing-started", "recording-finalizing"}));
  rt->run_until_idle();
  EXPECT_TRUE(ran);
  // The spawner adds no closing event of its own: the last two names come from the body's single
  // emit and its mirror. A body that reports nothing would leave the recording shown as still
  // processing.
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"recording-processing-started", "recording-finalizing",
                                      "recording-processing-failed", "recording-finalization-failed"}));
}

TEST_F(RecordingEventsTest, SuppressionNoticeComparesStagesExactly) {
  struct Case {
    const char* label;
    std::optional<std::string_view> recording_id;
    std::string_view configured;
    std::optional<std::string_view> previous;
    std::optional<std::string_view> active;
    bool hosted;
    const char* payload;
    const char* log_line;
  };
  // A missing stage is told as audio-only, and a missing id as null in the payload but "unknown"
  // in the log. The payload's suppressed flag is true when the active stage differs from the
  // configured provider, while the log's first word follows the hosted flag. So in the second row
  // deepgram equals deepgram and gives false, yet the line says suppressed. Matching is by exact
  // case: "Deepgram" is not billable, "deepgram" is.
  const std::vector<Case> cases{
      {"no stages", std::nullopt, "deepgram", std::nullopt, std::nullopt, true,
       R"({"activeStage":"audio-only","configuredProvider":"deepgram","configuredProviderBillable":true,)"
       R"("hostedCanonicalLive":true,"previousStage":"audio-only","reason":"hosted-live","recordingId":null,)"
       R"("suppressed":true})",
       "[TranscriptionBilling] suppressed recordingId=unknown configuredProvider=deepgram billable=true "
       "from=audio-only to=audio-only hostedCanonicalLive=true reason=hosted-live"},
      {"active equals configured", "rec-1", "deepgram", "audio-only", "deepgram", true,
       R"({"activeStage":"deepgram","configuredProvider":"deepgram","configuredProviderBillable":true,)"
       R"("hostedCanonicalLive":true,"previousStage":"audio-only","reason":"hosted-live","recordingId":"rec-1",)"
       R"("suppressed":false})",
       "[TranscriptionBilling] suppressed recordingId=rec-1 configuredProvider=deepgram billable=true "
       "from=audio-only to=deepgram hostedCanonicalLive=true reason=hosted-live"},
      {"capitalised provider", "rec-1", "Deepgram", "local", "local", false,
       R"({"activeStage":"local","configuredProvider":"Deepgram","configuredProviderBillable":false,)"
       R"("hostedCanonicalLive":false,"previousStage":"local","reason":"fallback","recordingId":"rec-1",)"
       R"("suppressed":true})",
       "[TranscriptionBilling] resumed recordingId=rec-1 configuredProvider=Deepgram billable=false "
       "from=local to=local hostedCanonicalLive=false reason=fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    recorder.clear();
    LogCapture log;
    const std::string_view reason = c.hosted ? "hosted-live" : "fallback";
    set_live_transcription_suppression(app, c.recording_id, c.configured, c.previous, c.active, c.hosted, reason);
    const auto payloads = recorder.payloads_of("live-transcription-suppression");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].dump(), c.payload);
    EXPECT_EQ(log.recording_lines(), std::vector<std::string>{c.log_line});
    EXPECT_EQ(log.level_of(c.log_line), "WARN");
  }
}

TEST(LiveProviderLabelTest, BillableBackendsNeedPermissionAndMayPreferTheOverride) {
  struct Case {
    std::string_view backend;
    bool prefer_override;
    std::optional<std::string_view> override_label;
    bool billable_allowed;
    std::optional<std::string> expected;
  };
  // Only deepgram and ql_transcription need the permission, and without it they have no label,
  // even when an override is given. With it, a preferred override is returned as it is, so a
  // missing one gives no label rather than the backend's name. The openai rows ignore both
  // override and permission, and "Deepgram" with a capital passes through as an unknown, ungated
  // name.
  const std::vector<Case> cases{
      {"openai", true, "cloud", false, "openai"},
      {"openai", false, std::nullopt, true, "openai"},
      {"deepgram", false, std::nullopt, false, std::nullopt},
      {"deepgram", true, "ql_cloud", false, std::nullopt},
      {"deepgram", true, "ql_cloud", true, "ql_cloud"},
      {"deepgram", true, std::nullopt, true, std::nullopt},
      {"deepgram", false, "ql_cloud", true, "deepgram"},
      {"ql_transcription", false, std::nullopt, false, std::nullopt},
      {"Deepgram", false, std::nullopt, false, "Deepgram"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_live_provider_label(c.backend, c.prefer_override, c.override_label, c.billable_allowed), c.expected)
        << c.backend << " prefer=" << c.prefer_override << " allowed=" << c.billable_allowed;
  }
}

}  // namespace
}  // namespace ql::recording_core
