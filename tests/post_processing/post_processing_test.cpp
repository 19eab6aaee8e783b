// The post-processing of a stopped recording: the one-run-per-id rule and
// what is reported for it, the transcript settle wait on the manual clock,
// the automatic title and summary seam with its bound, and audio
// finalisation with the real FFmpeg encoder.

#include "post_processing/post_processing.hpp"

#include "cloud/http_clients.hpp"
#include "llm/llm_readiness.hpp"
#include "post_processing/audio_finalisation.hpp"
#include "post_processing_fixture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/signed_in.hpp"

namespace ql::post_processing::test {
namespace {

// The padding adds three bytes around the `bytes` letters, so a length limit taken before trimming
// would count 52 for `transcript_of(49)` and let it through. Tests that pass 49 and 50 therefore
// pin the limit to the trimmed text.
std::string transcript_of(std::size_t bytes) { return "  " + std::string(bytes, 'w') + "\n"; }

// ---- the settle wait ----

struct SettleCase {
  const char* name;
  // Called with the index of the probe, from 0, and answers the transcript's length at that
  // moment; nullopt stands for a row that isn't there.
  std::function<std::optional<std::size_t>(int probe)> length;
  // Time on the manual clock from the start of the wait to its return, compared exactly, so a
  // change to the poll, quiet or limit constants moves it.
  Duration ends_at;
  int probes;
};

// With polls every 120 ms and 260 ms of quiet needed, a constant length is seen at 0, 120, 240 and
// 360 ms: 240 ms of quiet is too little, 360 ms is enough, hence four probes. A length that last
// changes at 240 ms is still short of the quiet time at 480 ms and ends at 600 ms with the sixth
// probe. A length that keeps growing, or a missing row, gets probes at 0 to 1320 ms, twelve in
// all, and the wait ends at 1400 ms, not at the next poll time of 1440 ms.
TEST(TranscriptSettleWait, EndsOnceTheLengthHoldsStillOrAtTheLimit) {
  const SettleCase cases[] = {
      {"stable", [](int) { return std::optional<std::size_t>(120); }, 360ms, 4},
      {"growing", [](int i) { return std::optional<std::size_t>(100 + i); }, 1400ms, 12},
      {"row missing", [](int) { return std::optional<std::size_t>(); }, 1400ms, 12},
      {"settles after two changes", [](int i) { return std::optional<std::size_t>(i < 2 ? i : 2); }, 600ms, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh runtime for each case, so a case's times and probes don't depend on the one before.
    auto rt = Runtime::manual();
    const Instant start = rt->clock().now();
    int probes = 0;
    std::optional<Duration> ended;
    spawn_detached(
        rt->executor(),
        [&]() -> Task<void> {
          // `probes++` serves twice: its old value is the index given to the case, and its final
          // value is the number of polls made.
          co_await wait_for_transcript_to_settle(
              rt->clock(), [&]() -> Task<std::optional<std::size_t>> { co_return c.length(probes++); });
          ended = rt->clock().now() - start;
        },
        "settle");
    // 400 rounds of 10 ms allow 4 s of manual time, well over the 1.4 s limit, so a wait that
    // fails to end shows up as a failed assertion and not as a hung test. The 10 ms step divides
    // all the expected end times, which makes the exact comparison possible.
    for (int i = 0; i < 400 && !ended; ++i) {
      rt->run_until_idle();
      if (!ended) rt->advance(10ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, c.ends_at);
    EXPECT_EQ(probes, c.probes);
  }
  // The limit itself: no poll starts at or after 1.4 s.
  EXPECT_EQ(kSettleLimit, 1400ms);
  EXPECT_EQ(kSettleQuiet, 260ms);
  EXPECT_EQ(kSettlePoll, 120ms);
}

// ---- one run per recording ----

TEST_F(PostProcessingTest, ASecondStopOfTheSameIdIsSkippedAndStillReportsSuccess) {
  // No audio file is written and compression is left at its default, so the run reaches its
  // audio-ready event without the encoder.
  const auto folder = own_folder("recording_1");
  insert(stopped("recording_1", folder));
  run_to_end(post_processing_task(services(), "recording_1", "whisper"));
  // The id is still in the set after the first run has ended, so this call finds it taken. It
  // skips the work but still sends the finished and finalized events, which is why those count two
  // while audio-ready and the transcript log line count one.
  run_to_end(post_processing_task(services(), "recording_1", "whisper"));

  const auto finished = recorder.payloads_of("recording-processing-finished");
  ASSERT_EQ(finished.size(), 2u);
  for (const auto& p : finished) {
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["error"], nullptr);
    EXPECT_EQ(p["backend"], "whisper");
    EXPECT_EQ(p["stage"], "transcript-finalization");
  }
  EXPECT_EQ(recorder.count("recording-finalized"), 2u);
  // Only the first run did anything.
  EXPECT_EQ(recorder.count("recording-audio-ready"), 1u);
  EXPECT_EQ(logged("[post_processing] no transcript for recording_1; skipping auto-title/summary"), 1u);
  // `ids` is a lock guard over the set; the id stays in it after both runs, which is what keeps a
  // later stop from processing the recording again.
  auto ids = state.try_get<app::DedupSet>()->ids.lock_blocking();
  EXPECT_EQ(ids->count("recording_1"), 1u);
}

TEST_F(PostProcessingTest, ASnippetIsTakenButGetsNothing) {
  const auto folder = own_folder("snippet_1");
  // 80 bytes is over the 50-byte title limit, so it is the kind and not a short transcript that
  // stops the work. The upper-case kind also shows that the comparison ignores case.
  auto snippet = stopped("snippet_1", folder, transcript_of(80));
  snippet.kind = "SNIPPET";
  insert(snippet);
  run_to_end(post_processing_task(services(), "snippet_1", std::nullopt));
  // An ordinary recording would at least send audio-ready here; with no backend given there is no
  // finished event either.
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_EQ(state.try_get<app::DedupSet>()->ids.lock_blocking()->count("snippet_1"), 1u);
}

TEST_F(PostProcessingTest, TheThreeAbortingFailuresAreReportedAsFailures) {
  // A fresh world for each missing state.
  {
    ::ql::test::RealApp bare;
    EventRecorder seen{bare.events};
    // `block_on` is enough here: the task fails before it reaches a wait on the manual clock, so
    // nobody has to advance the time.
    bare.runtime->block_on(post_processing_task(::ql::test::post_processing_services(bare.app), "recording_1", "deepgram"));
    ASSERT_EQ(seen.payloads_of("recording-processing-finished").size(), 1u);
    EXPECT_EQ(seen.payloads_of("recording-processing-finished")[0]["ok"], false);
    EXPECT_EQ(seen.payloads_of("recording-processing-finished")[0]["error"], "DedupSet state not registered");
  }
  {
    ::ql::test::RealApp bare;
    // With the set in place the task gets one step further and stops at the missing database.
    bare.state.manage(app::new_dedup_set());
    EventRecorder seen{bare.events};
    bare.runtime->block_on(post_processing_task(::ql::test::post_processing_services(bare.app), "recording_1", "deepgram"));
    ASSERT_EQ(seen.payloads_of("recording-processing-finished").size(), 1u);
    EXPECT_EQ(seen.payloads_of("recording-processing-finished")[0]["error"], "SharedDatabase state not registered");
  }
  // Without a backend nothing is emitted, also for a missing row.
  recorder.clear();
  // The missing row is logged and skipped without an event, since the finished event is tied to a
  // backend being named.
  run_to_end(post_processing_task(services(), "recording_missing", std::nullopt));
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_EQ(logged("[post_processing] recording recording_missing not found, skipping"), 1u);
  // A library that cannot be read.
  exec("ALTER TABLE recordings RENAME TO recordings_elsewhere");
  run_to_end(post_processing_task(services(), "recording_2", "deepgram"));
  const auto finished = recorder.payloads_of("recording-processing-finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["ok"], false);
  // Only the prefix is compared, because the rest is the database's own error text.
  EXPECT_TRUE(finished[0]["error"].get<std::string>().starts_with("failed to load recording: "));
  EXPECT_EQ(logged("[post_processing] task aborted: failed to load recording: "), 1u);
}

// ---- stop metadata ----

TEST_F(PostProcessingTest, WithoutStopMetadataTheRowIsPolledFor120SecondsAndNoFileIsTouched) {
  const auto folder = own_folder("recording_1");
  write_recorded_audio(folder);
  auto r = stopped("recording_1", folder);
  // The missing end time is what makes the row count as not yet stopped. Until it appears, the
  // empty audio path below can't be taken as a decision to discard the audio.
  r.record_end.reset();
  r.audio_path.reset();  // would delete every audio file, were the metadata there
  insert(r);
  setting(recordings::kCompressLocalAudioKey, true);

  const Instant start = runtime->clock().now();
  auto ended = std::make_shared<bool>(false);
  spawn_detached(
      runtime->executor(),
      [this, ended]() -> Task<void> {
        // Called directly, without the dedup set, the settle wait or the title steps, so the time
        // measured from `start` is the metadata wait alone.
        co_await finalize_recording_audio(services(), *database, "recording_1");
        *ended = true;
      },
      "finalize");
  const std::string warning =
      "[post_processing] stop metadata for recording_1 not recorded after 120s; keeping audio files";
  // Stops driving at 119 s, one second short of the limit, to show that the task is still polling
  // and hasn't warned yet. Steps of 100 ms keep this to about 1,190 rounds, far below the 50,000
  // that `drive_until` allows.
  ASSERT_TRUE(drive_until([&] { return *ended || runtime->clock().now() - start >= 119s; }, 100ms));
  EXPECT_FALSE(*ended);
  EXPECT_EQ(logged(warning), 0u);
  ASSERT_TRUE(drive_until([&] { return *ended; }, 100ms));
  // A lower bound and not an exact time, since the clock moves in steps and is read after the task
  // has ended.
  EXPECT_GE(runtime->clock().now() - start, kStopMetadataWait);
  EXPECT_EQ(logged(warning), 1u);
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(folder / "mixed_audio_f32.wav"));
  EXPECT_EQ(recorder.count("recording-audio-ready"), 0u);
  EXPECT_EQ(kStopMetadataPoll, 500ms);
}

// ---- compression ----

TEST_F(PostProcessingTest, WithCompressionOnTheMixedWavBecomesTheRecordingsM4a) {
  const auto folder = own_folder("recording_1");
  write_recorded_audio(folder);
  insert(stopped("recording_1", folder));
  setting(recordings::kCompressLocalAudioKey, true);
  // No transcript and no backend, so what is left to observe is the audio step: encode, store the
  // new path in the row, remove both WAVs and announce the recording.
  run_to_end(post_processing_task(services(), "recording_1", std::nullopt));

  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_FALSE(fs::exists(folder / "mixed_audio.wav"));
  EXPECT_FALSE(fs::exists(folder / "mixed_audio_f32.wav"));
  EXPECT_EQ(row("recording_1").audio_path, (folder / "mixed_audio.m4a").string());
  // The payload is the bare id as a JSON string, so its text includes the quotes.
  EXPECT_EQ(recorder.payload_texts_of("recording-audio-ready"), std::vector<std::string>{"\"recording_1\""});
  EXPECT_EQ(logged("[post_processing] compressed audio for recording_1: " + (folder / "mixed_audio.m4a").string()), 1u);
}

TEST_F(PostProcessingTest, AnUndecodableM4aKeepsBothWavs) {
  const auto folder = own_folder("recording_1");
  write_recorded_audio(folder);
  // Plain text under the compressed file's name. The WAVs are deleted only when the m4a can be
  // decoded, so this file must not cost the recording its originals.
  put(folder / "mixed_audio.m4a", "not an mpeg-4 file");
  auto r = stopped("recording_1", folder);
  // The row already names an m4a, so the encoder isn't run again and the step goes straight to
  // deciding whether the WAVs can go.
  r.audio_path = (folder / "mixed_audio.M4A").string();  // the extension in any case
  insert(r);
  setting(recordings::kCompressLocalAudioKey, true);
  run_to_end(post_processing_task(services(), "recording_1", std::nullopt));

  EXPECT_EQ(logged("[post_processing] kept original WAV after compression: "), 1u);
  EXPECT_EQ(logged("[post_processing] audio already compressed for recording_1"), 1u);
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.wav"));
  EXPECT_TRUE(fs::exists(folder / "mixed_audio_f32.wav"));
  // Keeping the WAVs isn't a failure: the recording is still announced as ready.
  EXPECT_EQ(recorder.count("recording-audio-ready"), 1u);
}

TEST_F(PostProcessingTest, CompressionOffOrAFailedCompressionLeavesTheWavAsTheAudio) {
  const auto folder = own_folder("recording_1");
  write_recorded_audio(folder);
  insert(stopped("recording_1", folder));
  // The compression setting hasn't been written yet, so this run shows the default, which is off.
  run_to_end(post_processing_task(services(), "recording_1", std::nullopt));
  EXPECT_EQ(logged("[post_processing] audio ready for recording_1 without compression"), 1u);

  const auto broken = own_folder("recording_2");
  // A WAV that starts like one but has no content makes the real encoder fail.
  put(broken / "mixed_audio.wav", "RIFF but nothing more");
  insert(stopped("recording_2", broken));
  setting(recordings::kCompressLocalAudioKey, true);
  run_to_end(post_processing_task(services(), "recording_2", std::nullopt));
  EXPECT_EQ(logged("[post_processing] failed to compress audio for recording_2: "), 1u);
  EXPECT_TRUE(fs::exists(broken / "mixed_audio.wav"));
  // A failed compression leaves the row's path as it was, so the path still leads to an existing
  // file.
  EXPECT_EQ(row("recording_2").audio_path, (broken / "mixed_audio.wav").string());
  // One event for each of the two recordings: the failed compression is announced just like the
  // skipped one.
  EXPECT_EQ(recorder.count("recording-audio-ready"), 2u);
}

// ---- audio not kept ----

TEST_F(PostProcessingTest, WithoutAnAudioPathOnlyTheOwnFoldersAudioFilesGo) {
  // Four of the seven names have an audio extension, `voice.MP3` among them in upper case, and
  // these four go. The screen capture stays although it is an MPEG-4 file too.
  const auto folder = own_folder("recording_1");
  for (const char* name :
       {"mixed_audio.wav", "voice.MP3", "mixed_audio.m4a", "x.aac", "notes.md", "screen_capture.mp4", "transcript.txt"})
    put(folder / name, "x");
  // Guards against matching on the name alone: the folder must be neither deleted nor searched for
  // audio files.
  put(folder / "inner.wav" / "kept.wav", "x");  // a folder with an audio name
  auto r = stopped("recording_1", folder);
  // With the stop metadata present, an empty audio path means the audio isn't to be kept.
  r.audio_path.reset();
  insert(r);
  run_to_end(post_processing_task(services(), "recording_1", std::nullopt));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison. The
  // recording's marker file has to survive the clean-up as well.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".quillory-recording", "inner.wav", "notes.md", "screen_capture.mp4",
                                            "transcript.txt"}));
  EXPECT_TRUE(fs::exists(folder / "inner.wav" / "kept.wav"));
  EXPECT_EQ(recorder.count("recording-audio-ready"), 0u);
  EXPECT_EQ(logged("[post_processing] deleted audio file: "), 4u);
}

TEST_F(PostProcessingTest, AFolderThatIsNotTheRecordingsOwnKeepsItsAudio) {
  // A folder named by an imported recording's id but not made for it, and
  // a marked one outside every recordings root.
  auto root = recordings::default_recordings_root();
  ASSERT_TRUE(root);
  // Under the recordings root and named like the id, but without a marker. The second folder is
  // the reverse, marked but outside the root, so each case fails just one of the two conditions
  // for deleting.
  const fs::path foreign = *root / "imported-1";
  put(foreign / "mixed_audio.wav", "x");
  ::ql::test::TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "recording_2";
  put(outside / "mixed_audio.wav", "x");
  ASSERT_TRUE(recordings::write_recording_marker(outside, "recording_2"));

  for (auto [id, folder] : {std::pair{"imported-1", foreign}, std::pair{"recording_2", outside}}) {
    auto r = stopped(id, folder);
    r.id = id;
    r.audio_path.reset();
    insert(r);
    run_to_end(post_processing_task(services(), id, std::nullopt));
    EXPECT_TRUE(fs::exists(folder / "mixed_audio.wav")) << id;
    // The refusal is logged once with the id, and the file stays even though the row says that no
    // audio is kept.
    EXPECT_EQ(logged(fmt::format("[post_processing] cannot clean audio for {}; ", id)), 1u) << id;
  }
}

// ---- title and summary ----

class TitleAndSummaryTest : public PostProcessingTest {
 protected:
  // Replaces the text steps in the shared services record with scripted ones that note each
  // request and answer from the members below. The members are read when a step runs, so a test
  // can change an answer at any time before its run.
  TitleAndSummaryTest() {
    RecordingTextSteps& steps = services().text_steps;
    // nullopt means that nothing stands in the way of a title; a string would be the reason not to
    // try.
    steps.title_blocked = []() -> Task<std::optional<std::string>> { co_return std::nullopt; };
    steps.generate_title = [this](std::string id) -> Task<Result<std::string>> {
      title_requests.push_back(id);
      // A day on the manual clock, far beyond the 1200 s limit, so the request ends by the limit
      // and not by its own answer.
      if (hang_title) co_await sleep_for(runtime->clock(), std::chrono::hours(24));
      co_return title_reply;
    };
    steps.read_default_summary_type = [this]() -> Task<Result<std::string>> {
      co_return summary_type;
    };
    steps.summarize = [this](std::string id, std::string type) -> Task<Result<void>> {
      summary_requests.push_back(id + " " + type);
      co_return summary_result;
    };
  }
  void run_recording(db::Recording r) {
    insert(r);
    // Steps of 1 s are needed for the hung title: 1200 s takes about 1,200 rounds, while the
    // default 10 ms would need 120,000, more than the 50,000 that `drive_until` allows.
    run_to_end(post_processing_task(services(), r.id, std::nullopt), 1s);
  }

  std::vector<std::string> title_requests;
  std::vector<std::string> summary_requests;
  // The answers start as successes, so a test sets just the ones it wants to fail or differ.
  Result<std::string> title_reply = std::string("Budget Review");
  Result<std::string> summary_type = std::string("detailed");
  Result<void> summary_result = {};
  bool hang_title = false;
};

TEST_F(TitleAndSummaryTest, AFiftyByteTranscriptGetsATitleAndFortyNineBytesDoNot) {
  // The shorter transcript runs first, so the empty request list can be checked before the longer
  // one adds to it.
  run_recording(stopped("recording_49", own_folder("recording_49"), transcript_of(49)));
  EXPECT_TRUE(title_requests.empty());
  run_recording(stopped("recording_50", own_folder("recording_50"), transcript_of(50)));
  EXPECT_EQ(title_requests, std::vector<std::string>{"recording_50"});
  EXPECT_EQ(row("recording_50").title, "Budget Review");
  EXPECT_EQ(row("recording_49").title, "Recording");
  EXPECT_EQ(logged("[post_processing] auto-title set for recording_50: Budget Review"), 1u);
  EXPECT_TRUE(summary_requests.empty());  // auto_summarize is off unless switched on
  EXPECT_EQ(recorder.count("recording-audio-ready"), 2u);
}

TEST_F(TitleAndSummaryTest, ACalendarTitleIsKeptAndTheSummaryStillRuns) {
  setting("auto_summarize", true);
  auto r = stopped("recording_1", own_folder("recording_1"), transcript_of(200));
  // A title taken from the calendar event rules out the automatic one, though 200 bytes of
  // transcript would be enough for it.
  r.event_title = "Quarterly planning";
  run_recording(r);
  EXPECT_TRUE(title_requests.empty());
  EXPECT_EQ(summary_requests, std::vector<std::string>{"recording_1 detailed"});
  EXPECT_EQ(logged("[post_processing] auto-summarizing recording_1 (type=detailed)"), 1u);
}

// A title that was tried and failed is told to the user as the failed
// summary is, each with its own reason.
TEST_F(TitleAndSummaryTest, FailuresAreLoggedAndShownAsToasts) {
  setting("auto_summarize", true);
  const std::string timed_out = "Summarization with llama-run (your configured engine) failed: Local AI timed out "
                                "after 76s. Try a shorter summary, a smaller transcript, or a cloud summarization "
                                "backend.";
  title_reply = fail(timed_out);
  // An unreadable summary type doesn't stop the summary: it falls back to "quick", as the request
  // below shows, where the scripted default would have given "detailed".
  summary_type = fail("settings unreadable");
  summary_result = fail("No summary output was generated");
  run_recording(stopped("recording_1", own_folder("recording_1"), transcript_of(200)));
  EXPECT_EQ(logged("[post_processing] auto-title failed: " + timed_out), 1u);
  EXPECT_EQ(summary_requests, std::vector<std::string>{"recording_1 quick"});
  EXPECT_EQ(logged("[post_processing] auto-summary failed: No summary output was generated"), 1u);
  // The order matters in this comparison: the title is tried before the summary, and its failure
  // is a warning while the summary's is an error.
  const std::vector<nlohmann::json> toasts = {
      {{"level", "warning"}, {"title", "Auto-title failed"}, {"description", timed_out}},
      {{"level", "error"}, {"title", "Auto-summary failed"}, {"description", "No summary output was generated"}}};
  EXPECT_EQ(recorder.payloads_of("recorder-toast"), toasts);
  EXPECT_EQ(row("recording_1").title, "Recording");
  EXPECT_EQ(recorder.count("recording-audio-ready"), 1u);
}

// With no engine that can run, the title is not tried: no request, no
// warning, no toast on every stop; the summary step goes on as before.
TEST_F(TitleAndSummaryTest, ATitleNoEngineCanMakeIsNotTried) {
  // Overrides the constructor's answer with a reason, so the title step ends before
  // `generate_title` is called.
  services().text_steps.title_blocked = []() -> Task<std::optional<std::string>> {
    co_return std::string(llm::kLocalAiOff);
  };
  run_recording(stopped("recording_1", own_folder("recording_1"), transcript_of(200)));
  EXPECT_TRUE(title_requests.empty());
  // The search text has no prefix, so it rules out any log line that mentions the automatic title,
  // not just the failure line.
  EXPECT_EQ(logged("auto-title"), 0u);
  EXPECT_EQ(recorder.count("recorder-toast"), 0u);
  EXPECT_EQ(row("recording_1").title, "Recording");
  setting("auto_summarize", true);
  run_recording(stopped("recording_2", own_folder("recording_2"), transcript_of(200)));
  EXPECT_EQ(summary_requests, std::vector<std::string>{"recording_2 detailed"});
  EXPECT_TRUE(title_requests.empty());
}

TEST_F(TitleAndSummaryTest, TitlesSwitchedOffOrABlankTitleLeaveTheTitleAlone) {
  // The request is made, but a reply of nothing but spaces isn't stored and the old title stays.
  title_reply = std::string("  ");
  run_recording(stopped("recording_1", own_folder("recording_1"), transcript_of(200)));
  EXPECT_EQ(row("recording_1").title, "Recording");
  setting("auto_generate_titles", false);
  run_recording(stopped("recording_2", own_folder("recording_2"), transcript_of(200)));
  // The one entry proves both halves: the blank reply came from a real request, and the
  // switched-off setting prevented the second.
  EXPECT_EQ(title_requests, std::vector<std::string>{"recording_1"});
}

TEST_F(TitleAndSummaryTest, AHungTitleRequestDoesNotHoldTheAudioForever) {
  hang_title = true;
  const auto folder = own_folder("recording_1");
  write_recorded_audio(folder);
  setting(recordings::kCompressLocalAudioKey, true);
  const Instant start = runtime->clock().now();
  run_recording(stopped("recording_1", folder, transcript_of(200)));
  // The limit spans title and summary together, and the settle wait comes on top of it, so the
  // elapsed time is at least the limit.
  EXPECT_GE(runtime->clock().now() - start, kTitleAndSummaryLimit);
  // The audio step starts after the limit has cut the title off, and it does its full work: the
  // file comes from the real encoder.
  EXPECT_TRUE(fs::exists(folder / "mixed_audio.m4a"));
  EXPECT_EQ(recorder.count("recording-audio-ready"), 1u);
  EXPECT_EQ(logged("[post_processing] auto-title and summary for recording_1 did not finish within 1200s"), 1u);
}

// With the summaries subsystem's own steps (as the program wires them) and
// local AI off, the title is not tried and the summary the user asked for
// fails with the reason, shown; the run still succeeds and the audio is
// finalised. Without the automatic summary a stop says nothing at all.
TEST_F(PostProcessingTest, TheSummariesSubsystemsRefusalIsLoggedAndTheSummarysShown) {
  // Must come before the runs, as it replaces the text steps in the record that `services()` hands
  // to the task.
  use_summaries_text_steps();
  setting("summarization_backend", "llama_run");
  insert(stopped("recording_0", own_folder("recording_0"), transcript_of(200)));
  run_to_end(post_processing_task(services(), "recording_0", "whisper"), 100ms);
  EXPECT_EQ(logged("auto-title failed"), 0u);
  EXPECT_EQ(recorder.count("recorder-toast"), 0u);
  EXPECT_EQ(recorder.payloads_of("recording-processing-finished").at(0)["ok"], true);
  // Drops the first run's events, so `at(0)` and the counts below speak of the second recording
  // alone.
  recorder.clear();

  setting("auto_summarize", true);
  insert(stopped("recording_1", own_folder("recording_1"), transcript_of(200)));
  run_to_end(post_processing_task(services(), "recording_1", "whisper"), 100ms);
  const std::string reason(llm::kLocalAiOff);
  EXPECT_EQ(logged("auto-title failed"), 0u);
  EXPECT_EQ(logged("[post_processing] auto-summarizing recording_1 (type=quick)"), 1u);
  EXPECT_EQ(logged("[post_processing] auto-summary failed: " + reason), 1u);
  const auto toasts = recorder.payloads_of("recorder-toast");
  // A single toast, the summary's: the title was blocked beforehand and so has nothing to report.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["title"], "Auto-summary failed");
  EXPECT_EQ(toasts[0]["description"], reason);
  // The refusal comes before the summary is announced as started, so a listener isn't left with a
  // start that has no end.
  EXPECT_EQ(recorder.count("summary-generation-started"), 0u);
  EXPECT_EQ(recorder.count("recording-audio-ready"), 1u);
  EXPECT_EQ(recorder.payloads_of("recording-processing-finished").at(0)["ok"], true);
}

// A title asked of the Quillory agent once the cloud has gone away: the
// toast says that Quillory cannot be reached, never the HTTP client's
// sentence with the address it tried.
TEST_F(PostProcessingTest, ATitleTheStoppedCloudCannotMakeIsSaidInWords) {
  ::ql::test::FakeCloud cloud;
  // Puts HTTP clients that accept the fake cloud's certificate in place for the life of this
  // object, so the failure below comes from the stopped server and not from a rejected
  // certificate.
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(cloud.trust())};
  cloud.accept_any_token();
  ::ql::test::sign_in(app, "tok", "org-7");
  setting("summarization_backend", "ql_agent");
  use_summaries_text_steps();
  // Stopped after the sign-in and the choice of backend, so the title isn't ruled out beforehand
  // and the request gets as far as the connection.
  cloud.stop();
  insert(stopped("recording_1", own_folder("recording_1"), transcript_of(200)));
  run_to_end(post_processing_task(services(), "recording_1", std::nullopt), 100ms);
  const auto toasts = recorder.payloads_of("recorder-toast");
  // The automatic summary is off by default, so the one toast is the title's.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["title"], "Auto-title failed");
  const std::string said = toasts[0]["description"].get<std::string>();
  // Searched for within the text, since the description may put other words around this sentence.
  EXPECT_NE(said.find("Quillory could not be reached. Check your internet connection, then try again."),
            std::string::npos)
      << said;
  // Pieces of the HTTP client's own wording and the local address; none may reach the user.
  for (const char* raw : {"url (", "127.0.0.1", "Couldn't connect", "Failed to connect"})
    EXPECT_EQ(said.find(raw), std::string::npos) << said;
  EXPECT_EQ(row("recording_1").title, "Recording");
}

}  // namespace
}  // namespace ql::post_processing::test
