/*
 * Runs whole recording sessions, from the start command through the stop command or an automatic
 * stop, and checks what each leaves behind. A start shows up in several places at once: the
 * captures noted by lifecycle, the folder under root, the database row, the events in recorded and
 * the counters in neighbours. Ids are derived from a manual clock, so tests can write the expected
 * id out in full and must move the clock themselves when they want a later second. Tests that look
 * at the events of one step clear recorded first, because it keeps collecting across commands.
 */
#include <regex>

#include "recording_flows/auto_stops.hpp"
#include "recording_flows/start_recording.hpp"
#include "recording_flows/start_request.hpp"
#include "session_fixture.hpp"

namespace ql::recording_flows::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Eight digits, an underscore and six digits after the prefix. Since regex_match needs the whole
// string to fit, an id with a longer suffix or the snippet_ prefix does not pass.
const std::regex kRecordingId(R"(^recording_\d{8}_\d{6}$)");

TEST_F(SessionTest, StartWithoutArgumentsRecordsAudioWithSystemAudioAndLiveText) {
  const std::string id = start_ok();
  EXPECT_TRUE(std::regex_match(id, kRecordingId)) << id;
  EXPECT_EQ(id, "recording_20231114_221320");  // the manual clock's UTC second
  EXPECT_EQ(current_id(), id);
  // The marker of a start in progress has to be gone once the start has answered. The refusal and
  // failure tests check the same, as a marker left behind would outlive its start.
  EXPECT_EQ(start_marker(), std::nullopt);

  // An ASSERT, because the next line indexes the vector and would read past its end if no capture
  // had been started.
  ASSERT_EQ(lifecycle->starts.size(), 1u);
  const auto& p = lifecycle->starts[0];
  EXPECT_EQ(p.session_id, id);
  EXPECT_EQ(p.recording_dir, (root / id).string());
  EXPECT_TRUE(p.capture_system_audio);
  EXPECT_TRUE(p.run_transcription);
  EXPECT_FALSE(p.mic_muted);
  EXPECT_TRUE(fs::is_directory(root / id));

  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, "recording");
  EXPECT_EQ(r->capture_mode, "audio");
  EXPECT_EQ(r->storage_dir, (root / id).string());
  EXPECT_TRUE(r->record_start);
  EXPECT_FALSE(r->auto_trigger_debug);

  // The whole list is compared, so both the order and the number of events are fixed: one status
  // refresh before the two start events and one after them.
  EXPECT_EQ(recorded.names(), (std::vector<std::string>{"force-status-update", "recording-started", "started",
                                                         "force-status-update"}));
  EXPECT_EQ(neighbours->warm_mic_releases, 1);
  EXPECT_EQ(neighbours->server_starts, 1);
  EXPECT_EQ(neighbours->last_port, 0);  // any free port
}

TEST_F(SessionTest, StopEndsTheSessionRecordsWhyAndRefreshesOnce) {
  const std::string id = start_ok();
  // Drops the two status refreshes of the start. Without this the count of one further down would
  // see three.
  recorded.clear();
  auto reply = call("stop_recording", {{"origin", "manual"}});
  ASSERT_TRUE(reply && reply->success);
  // The body is the reply's JSON text, so a command without a result answers the four characters
  // null and not an empty string.
  EXPECT_EQ(reply->body, "null");
  EXPECT_EQ(current_id(), std::nullopt);
  EXPECT_EQ(lifecycle->teardowns, 1);
  EXPECT_EQ(recorded.count("force-status-update"), 1u);
  // Together with the count of one above, this shows that the single refresh is the last event of
  // the stop, after everything it has to report.
  EXPECT_EQ(recorded.names().back(), "force-status-update");

  // The column holds JSON as text. An audio start leaves it empty, as the first test checks, so
  // what is parsed here was written by the stop; value() throws and fails the test if nothing was.
  auto stored = json::parse(row(id)->auto_trigger_debug.value());
  EXPECT_EQ(stored["recordingEnd"]["origin"], "manual");
  EXPECT_EQ(stored["recordingEnd"]["reason"], "Recording stopped because you pressed Stop.");
  EXPECT_FALSE(stored["recordingEnd"].contains("captureComplete"));  // nothing was lost
  ASSERT_EQ(neighbours->updates.size(), 1u);
  EXPECT_EQ(neighbours->updates[0].recording_id, id);
  EXPECT_FALSE(neighbours->updates[0].is_screen);
  EXPECT_EQ(neighbours->screen_stops, 0);  // not a screen recording

  // Nothing is active any more: a second stop is a quiet no-op.
  recorded.clear();
  reply = call("stop_recording");
  ASSERT_TRUE(reply && reply->success);
  EXPECT_TRUE(recorded.names().empty());
}

// What the channels lost is known only once the capture has ended, after
// the stop wrote the end record: the tear-down then marks that record.
TEST_F(SessionTest, AudioLostByTheCaptureMarksTheEndRecordAfterTheStop) {
  // The hooks must be in place before the start, as they are what connects the capture's tear-down
  // with the recording's row.
  lifecycle->hooks = session_hooks(*recording);
  // The speaker count is not named here and keeps its default, which the stored record below shows
  // as 0.
  lifecycle->lost = audio::AudioPipelineDrops{.mic_samples = 7, .mixed_output = 2, .live_mic = 5};
  const std::string id = start_ok();
  auto reply = call("stop_recording", {{"origin", "manual"}});
  ASSERT_TRUE(reply && reply->success);

  auto stored = json::parse(row(id)->auto_trigger_debug.value());
  EXPECT_EQ(stored["recordingEnd"]["origin"], "manual");  // the stop's record, kept
  EXPECT_EQ(stored["recordingEnd"]["captureComplete"], false);
  // The comparison is exact, so it also proves what is absent: the 5 blocks of live_mic appear
  // under no key, while mic gives 7 and mixedOutput gives 2.
  EXPECT_EQ(stored["recordingEnd"]["droppedAudioBlocks"], (json{{"mic", 7}, {"speaker", 0}, {"mixedOutput", 2}}));
}

TEST_F(SessionTest, ConcurrentStartsGiveOneRecordingAndOneRefusal) {
  // Both commands are sent before either reply is awaited, so the second can arrive while the
  // first start is still under way. Waiting for the first reply here would only repeat the test of
  // a start during a running recording.
  auto first = send("start_recording");
  auto second = send("start_recording");
  std::vector<platform::Reply> replies{reply_of(std::move(first)).value(), reply_of(std::move(second)).value()};
  // Either command may win, so the replies are counted and not compared by position. One id and
  // one refusal account for both replies and leave no room for another outcome.
  int ids = 0, refused = 0;
  for (const auto& r : replies) {
    if (r.success && std::regex_match(value_of(r).get<std::string>(), kRecordingId)) ++ids;
    if (!r.success && value_of(r) == "Already recording") ++refused;
  }
  EXPECT_EQ(ids, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(start_marker(), std::nullopt);
  EXPECT_EQ(lifecycle->starts.size(), 1u);
}

// Once the program is exiting, a start (a command already on its way, an
// automatic start) creates nothing: its capture would outlive the exit.
TEST_F(SessionTest, StartAfterTheStateClosedIsRefusedBeforeAnythingIsCreated) {
  // The flag is set under the state's lock, which has to be awaited, hence the coroutine. The
  // guard ends with the coroutine, so the start command that follows can take the lock itself.
  runtime->block_on([s = shared]() -> Task<void> {
    auto locked = co_await s->lock();
    locked->closing = true;
  });
  auto reply = call("start_recording");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(value_of(*reply), "The app is shutting down");
  EXPECT_EQ(current_id(), std::nullopt);
  EXPECT_EQ(start_marker(), std::nullopt);
  EXPECT_TRUE(lifecycle->starts.empty());
  EXPECT_FALSE(fs::exists(root)) << "no recording folder";
}

TEST_F(SessionTest, StartWhileRecordingIsRefusedBeforeAnythingIsCreated) {
  start_ok();
  // Five seconds later a second start would get an id ending in 221325 and a folder of its own.
  // With the clock unmoved, the count of folders below could miss a folder that was created under
  // the same name.
  clock().set_now(clock().now() + 5s);
  auto reply = call("start_recording");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(value_of(*reply), "Already recording");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(SessionTest, AudioFailureUndoesRowAndFolderAndTellsTheFrontEnd) {
  lifecycle->setup_error = "boom";
  auto reply = call("start_recording");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_EQ(value_of(*reply), "Recording could not start: boom");
  // A failed start answers with an error and no id, so the id is written out from the clock's
  // second to look for leftovers of the row and the folder.
  const std::string id = "recording_20231114_221320";
  EXPECT_FALSE(row(id));
  EXPECT_FALSE(fs::exists(root / id));
  EXPECT_EQ(current_id(), std::nullopt);
  EXPECT_EQ(start_marker(), std::nullopt);
  auto names = recorded.names();
  // Guards the index below: with fewer than two names, size() - 2 would wrap around to a huge
  // unsigned value.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "recording-start-failed");
  EXPECT_EQ(names.back(), "force-status-update");
  // The event carries the bare cause, while the command's reply puts "Recording could not start: "
  // in front of the same text.
  EXPECT_EQ(recorded.payload_texts_of("recording-start-failed"), (std::vector<std::string>{R"({"error":"boom"})"}));
  EXPECT_EQ(neighbours->server_starts, 0);
}

TEST_F(SessionTest, TwoStartsInTheSameSecondKeepBothRecordings) {
  const std::string first = start_ok();
  ASSERT_TRUE(call("stop_recording")->success);
  // Gives the first folder some content, so that a second start reusing or emptying that folder
  // would be noticed when the file is read back.
  ASSERT_TRUE(write_file_atomically(root / first / "mixed_audio.wav", "first take"));
  const std::string second = start_ok();  // the manual clock has not moved
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::regex_match(second, kRecordingId)) << second;
  // The clock still stands at 22:13:20 and that second is taken by the first recording, so the id
  // moves on to 22:13:21. It keeps the normal form, with no suffix added.
  EXPECT_EQ(second, "recording_20231114_221321");
  EXPECT_TRUE(row(first));
  EXPECT_TRUE(row(second));
  EXPECT_EQ(read_file(root / first / "mixed_audio.wav").value(), "first take");
  EXPECT_TRUE(fs::is_directory(root / second));
}

TEST_F(SessionTest, AnIdTakenByARowElsewhereIsNotReplaced) {
  // A row with this second's id lives in another folder (an earlier
  // default project): the new start must not overwrite it.
  db::Recording earlier;
  // The same id that the manual clock gives to the next start. Only the row is in the way, since
  // its folder lies outside root; a check of the folders alone would find the id free.
  earlier.id = "recording_20231114_221320";
  earlier.title = "Earlier";
  earlier.storage_dir = (elsewhere / "old" / earlier.id).string();
  ASSERT_TRUE(runtime->block_on(db::insert_recording(*database, earlier)));
  const std::string id = start_ok();
  EXPECT_EQ(id, "recording_20231114_221321");
  EXPECT_EQ(row(earlier.id)->title, "Earlier");
  EXPECT_FALSE(fs::exists(root / earlier.id));  // the folder it tried first was given back
}

// The recording goes on without its live transcript: the user is told why
// and what happens instead, and the live outcome is marked so that the
// finaliser transcribes the saved audio.
TEST_F(SessionTest, ServerStartFailureIsExplainedAndMarksTheLiveTranscriptIncomplete) {
  neighbours->server_error = "cannot listen on 127.0.0.1:0: Too many open files (open)";
  const std::string id = start_ok();
  // The user sees this fixed sentence in both the event and the toast. The technical cause set
  // above goes only into the row, under liveTranscriptIncomplete.
  const std::string told =
      "The local transcription server could not start. Live transcription is off for this recording; the saved "
      "audio will be transcribed afterwards.";
  EXPECT_EQ(recorded.payloads_of("transcription-error"), std::vector<json>{json(told)});
  ASSERT_EQ(recorded.count("recorder-toast"), 1u);
  EXPECT_EQ(recorded.payloads_of("recorder-toast")[0],
            (json{{"level", "error"}, {"title", "Live transcription unavailable"}, {"description", told}}));
  EXPECT_TRUE(lifecycle->live_outcome->live_transcript_incomplete.load());
  auto stored = json::parse(row(id)->auto_trigger_debug.value());
  EXPECT_EQ(stored["liveTranscriptIncomplete"]["reason"], "cannot listen on 127.0.0.1:0: Too many open files (open)");
}

TEST_F(SessionTest, ARunningServerIsKeptForTheNextRecordingAndSnippetsNeverStartOne) {
  start_ok();
  ASSERT_TRUE(call("stop_recording")->success);
  // Moves on to a new second, so the second recording gets its id from the clock and not from the
  // search for a free one.
  clock().set_now(clock().now() + 2s);
  start_ok();
  ASSERT_TRUE(call("stop_recording")->success);
  // Two starts but one server start: stopping the first recording left the server in the shared
  // state, where the second start found it.
  EXPECT_EQ(neighbours->server_starts, 1);

  // A snippet on a fresh state: no server, no warm microphone release.
  neighbours->server_starts = 0;
  neighbours->warm_mic_releases = 0;
  // Takes the kept server out of the state. Otherwise a count of zero after the snippet could
  // simply mean that a server was already there.
  runtime->block_on([s = shared]() -> Task<int> {
    auto locked = co_await s->lock();
    locked->local_transcription_server.reset();
    co_return 0;
  });
  clock().set_now(clock().now() + 2s);
  const std::string snippet = start_ok({{"kind", "snippet"}, {"origin", "dictation-hotkey"}});
  EXPECT_TRUE(snippet.starts_with("snippet_"));
  EXPECT_EQ(neighbours->server_starts, 0);
  EXPECT_EQ(neighbours->warm_mic_releases, 0);
  EXPECT_FALSE(lifecycle->starts.back().capture_system_audio);
  auto stored = json::parse(row(snippet)->auto_trigger_debug.value());
  EXPECT_EQ(stored["debugKind"], "snippet-trigger");
}

TEST_F(SessionTest, ArgumentShapesAreRefusedBeforeTheBody) {
  // The other members have accepted forms and a missing meetingUrl is allowed, as the second half
  // shows, so the refusal comes from startTime: 1.5 is not a whole number.
  const json bad_context = {{"eventId", "e"}, {"eventTitle", "t"}, {"startTime", 1.5}, {"endTime", 2},
                            {"attendees", json::array()}};
  auto reply = call("start_recording", {{"meetingContext", bad_context}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  // A number is not taken for a boolean, so 1 is refused and not read as true.
  reply = call("start_recording", {{"micMuted", 1}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
  EXPECT_TRUE(lifecycle->starts.empty());

  // Without "meetingUrl" the context is accepted and fills the row.
  const json context = {{"eventId", "e1"}, {"eventTitle", ""}, {"startTime", 10}, {"endTime", 20},
                        {"attendees", {"a@x", "b@x"}}};
  // The empty event title is stored as given and not replaced by a default title. The attendees
  // are kept as the text of a JSON array, in the order they were sent.
  const std::string id = start_ok({{"meetingContext", context}});
  auto r = row(id);
  EXPECT_EQ(r->title, "");
  EXPECT_EQ(r->event_id, "e1");
  EXPECT_EQ(r->event_attendees, R"(["a@x","b@x"])");
  EXPECT_EQ(r->meeting_url, std::nullopt);
}

TEST_F(SessionTest, ScreenStartRefusalsChangeNothing) {
  struct Case {
    json args;
    std::string error;
  };
  // The first case also lacks a screen source, yet gets the snippet error, so the kind is checked
  // before the source. In the second, " Screen " must have been trimmed and lowercased to be asked
  // for a source at all.
  const Case cases[] = {
      {{{"kind", "snippet"}, {"captureMode", "screen"}}, "Snippets do not support screen recording"},
      {{{"captureMode", " Screen "}}, "A screen source must be selected before screen recording starts"},
  };
  for (const auto& c : cases) {
    auto reply = call("start_recording", c.args);
    ASSERT_TRUE(reply);
    EXPECT_EQ(value_of(*reply), c.error) << c.args.dump();
    EXPECT_EQ(start_marker(), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(root));
}

// The name of two spaces is there on purpose: it has to reach the stored metadata unchanged.
const json kScreen = {{"id", "display:1"}, {"kind", "display"}, {"name", "  "}, {"width", 1280}, {"height", 720}};

TEST_F(SessionTest, ScreenRecordingStartsTheRecorderAndStoresItsMetadata) {
  const std::string id = start_ok({{"captureMode", " Screen "}, {"screenSource", kScreen}, {"includeCamera", true}});
  ASSERT_EQ(neighbours->screen_starts.size(), 1u);
  const auto& req = neighbours->screen_starts[0];
  EXPECT_EQ(req.source_id, "display:1");
  EXPECT_EQ(req.output_path, root / id / "screen_capture_raw.mp4");
  EXPECT_EQ(req.camera_path, root / id / "camera_capture.mov");
  // The request did not mention mirroring, so this is the default for a start with the camera
  // included.
  EXPECT_TRUE(req.mirror_camera);
  auto r = row(id);
  EXPECT_EQ(r->capture_mode, "screen");
  EXPECT_TRUE(r->title.starts_with("Screen Recording ")) << r->title;
  // Compared as text, so the keys must come in sorted order, which is how nlohmann::json writes
  // its objects. The missing appName is stored as null, and the width and height of the source are
  // left out.
  EXPECT_EQ(r->auto_trigger_debug,
            R"({"captureMode":"screen","captureSystemAudio":true,"includeCamera":true,"micMuted":false,)"
            R"("mirrorCamera":true,"reason":"manual-screen-recording","screenSource":{"appName":null,)"
            R"("id":"display:1","kind":"display","name":"  "},"screenTranscriptEnabled":false,"speakerMuted":false})");
  EXPECT_EQ(neighbours->server_starts, 0);  // not transcribed live unless asked
}

TEST_F(SessionTest, FailedScreenStopStillStopsAndLeavesAMarkerAndAToast) {
  const std::string id = start_ok({{"captureMode", "screen"}, {"screenSource", kScreen}});
  // Set only after the start, so that the screen recorder runs normally and just its stop fails.
  neighbours->screen_stop_error = "muxer failed";
  auto reply = call("stop_recording", {{"origin", "manual"}});
  ASSERT_TRUE(reply && reply->success);
  EXPECT_EQ(reply->body, "null");
  EXPECT_EQ(current_id(), std::nullopt);
  // The failure is also written into the recording's own folder, next to whatever was captured,
  // and does not depend on the toast being seen.
  EXPECT_EQ(read_file(root / id / "capture_failure.json").value(), R"({"error":"muxer failed"})");
  auto toasts = recorded.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["id"], id + ":finalize");
  EXPECT_EQ(toasts[0]["persistent"], true);
  EXPECT_EQ(toasts[0]["description"], "muxer failed");
  // Besides being sent as an event, the persistent toast stays in this list in the shared state.
  EXPECT_EQ(state.try_get<recording_core::PendingFailureToasts>()->list().size(), 1u);
  ASSERT_EQ(neighbours->updates.size(), 1u);
  EXPECT_TRUE(neighbours->updates[0].is_screen);
}

TEST_F(SessionTest, ScreenStartFailureWithoutMediaDropsTheRowAndSendsNoStartFailure) {
  neighbours->screen_start_error = "no display";
  auto reply = call("start_recording", {{"captureMode", "screen"}, {"screenSource", kScreen}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(value_of(*reply), "no display");
  EXPECT_FALSE(row("recording_20231114_221320"));
  EXPECT_EQ(recorded.count("recording-start-failed"), 0u);
  // The screen recorder is started before the audio capture, so when it fails no capture has been
  // set up that would need to be undone.
  EXPECT_TRUE(lifecycle->starts.empty());
}

TEST_F(SessionTest, AudioFailureAfterScreenMediaKeepsARecoverableRecording) {
  // With media already on disk, the audio failure must not delete the recording as it does in the
  // audio-only test. The row is kept, given an end and a duration of 0, and the folder gets the
  // failure file.
  neighbours->screen_start_writes_media = true;
  lifecycle->setup_error = "mic gone";
  auto reply = call("start_recording", {{"captureMode", "screen"}, {"screenSource", kScreen}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(value_of(*reply), "Recording could not start: mic gone");
  const std::string id = "recording_20231114_221320";
  // The screen recorder was running by the time the audio failed, so the failed start has to stop
  // it itself; no stop command follows.
  EXPECT_EQ(neighbours->screen_stops, 1);
  auto r = row(id);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->record_end);
  EXPECT_EQ(r->duration, 0);
  EXPECT_EQ(read_file(root / id / "capture_failure.json").value(), R"({"error":"mic gone"})");
}

TEST_F(SessionTest, StopMatchesTheExpectedRecordingAndKind) {
  struct Case {
    json args;
    bool stops;
  };
  // Expected values are trimmed before they are compared, and the kind also ignores case. The id
  // abc has no snippet_ prefix, so it counts as a recording: " Recording " stops it and "snippet"
  // does not.
  const Case cases[] = {
      {{{"expectedRecordingId", " abc "}}, true},
      {{{"expectedRecordingId", "   "}}, true},  // only spaces: not given
      {{{"expectedRecordingId", "abd"}}, false},
      {{{"expectedKind", " Recording "}}, true},  // no row: the id's prefix decides
      {{{"expectedKind", "snippet"}}, false},
  };
  for (const auto& c : cases) {
    // Set anew for each case, because a case that stops clears the current id and the next one
    // would then pass or fail for the wrong reason.
    set_current("abc");
    auto reply = call("stop_recording", c.args);
    ASSERT_TRUE(reply && reply->success) << c.args.dump();
    EXPECT_EQ(reply->body, "null");
    // A stop that does not match answers success and null just like one that does, so only the
    // current id tells the two apart.
    EXPECT_EQ(current_id().has_value(), !c.stops) << c.args.dump();
  }
}

TEST_F(SessionTest, ManualStopOfAMeetingRecordingTellsTheDetector) {
  // The origin given at the start is what makes the later manual stop send the event. The start
  // had no meeting context, so meeting_url is null.
  const std::string id = start_ok({{"origin", "auto-meeting"}});
  auto reply = call("stop_recording", {{"origin", "manual"}});
  ASSERT_TRUE(reply && reply->success);
  EXPECT_EQ(recorded.payload_texts_of("auto-recording-manually-stopped"),
            (std::vector<std::string>{R"({"meeting_url":null,"reason":"manual"})"}));
  (void)id;
}

TEST_F(SessionTest, AutomaticStopsRunTheStopFlow) {
  const std::string b = start_ok();
  // A capture failure reported for an older recording leaves B running.
  runtime->block_on(finalize_failed_capture(*recording, "recording_20231114_000000"));
  EXPECT_EQ(current_id(), b);
  EXPECT_EQ(recorded.count("recorder-toast"), 0u);

  // The capture of B fails for good: B stops and the user is told.
  runtime->block_on(finalize_failed_capture(*recording, b));
  EXPECT_EQ(current_id(), std::nullopt);
  auto toasts = recorded.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["title"], "Recording stopped because audio capture failed");

  // The mixer's inputs end: whatever is active stops, and the event follows
  // even when nothing was active.
  clock().set_now(clock().now() + 2s);
  start_ok();
  runtime->block_on(auto_stop_after_source_end(*recording, "channels-disconnected"));
  EXPECT_EQ(current_id(), std::nullopt);
  runtime->block_on(auto_stop_after_source_end(*recording, "channels-disconnected"));
  // Two equal payloads, one for each of the two calls: the first stopped a recording, the second
  // found nothing active. The parentheses matter, as they select the constructor taking a count
  // and a value.
  EXPECT_EQ(recorded.payload_texts_of("audio-source-ended"),
            (std::vector<std::string>(2, R"({"reason":"channels-disconnected"})")));
}

TEST_F(SessionTest, SessionHooksStampTheRowAndSpawnTheStopsDetached) {
  const std::string id = start_ok();
  auto hooks = session_hooks(*recording);
  // The backend name is split at the colon: openai becomes the provider and whisper-1 the model.
  hooks.stamp_transcription_metadata(id, recording_core::transcription_metadata_for_backend("openai:whisper-1"));
  // The hook returns before the row is written, so the test waits for the column to fill. Reading
  // the row straight away could find it still empty.
  settle_until([&] { return row(id)->transcription_provider.has_value(); });
  EXPECT_EQ(row(id)->transcription_provider, "openai");
  EXPECT_EQ(row(id)->transcription_model, "whisper-1");
  EXPECT_EQ(row(id)->diarization_mode, "none");
  hooks.capture_failed("recording_20231114_000000");  // an older capture: B keeps running
  settle();
  EXPECT_EQ(current_id(), id);
  // This hook names no recording and stops whichever is active, unlike capture_failed, which stops
  // only the recording it is given.
  hooks.source_ended("channels-disconnected");
  settle();
  EXPECT_EQ(current_id(), std::nullopt);
  EXPECT_EQ(recorded.count("audio-source-ended"), 1u);
}

}  // namespace
}  // namespace ql::recording_flows::test
