// The recording finaliser on the manual runtime: which pass over the saved
// audio it chooses, what it reports, and that it waits for (and then shuts
// out) the live transcript lines before a pass rewrites the transcript.

#include "recording_core/recording_finalizer.hpp"

#include <gtest/gtest.h>

#include "recording_core/live_transcription_task.hpp"
#include "core/fs_util.hpp"
#include "recording_test_support.hpp"

namespace ql::recording_core {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

TEST(FinalPassTableTest, EveryRowChoosesItsPassOrFailure) {
  // The two kinds of loss have their own messages, so a failed write and a save that never ended
  // can be told apart in the result.
  const std::string lost = kAudioNotSavedBeforePass;
  const std::string timed_out = kAudioTimedOutBeforePass;
  const auto reason = ForcingReason::NoFinalSegments;
  struct Row {
    bool enabled;
    AudioLoss loss;
    bool cloud_incomplete;
    std::optional<ForcingReason> reason;
    FinalPassDecision expected;
  };
  // The rows follow an order of precedence. Lost audio wins whenever a pass was wanted, then an
  // incomplete cloud transcript asks for Recovery, then the setting asks for Final, and last a
  // forcing reason asks for Forced. With the setting off, no cloud gap and no reason, a loss gives
  // None without an error, because no pass was wanted that could fail; the finaliser reports that
  // loss itself.
  const Row rows[] = {
      // final pass enabled
      {true, AudioLoss::NotSaved, true, reason, {FinalPass::None, lost}},
      {true, AudioLoss::TimedOut, false, std::nullopt, {FinalPass::None, timed_out}},
      {true, AudioLoss::None, true, reason, {FinalPass::Recovery, std::nullopt}},
      {true, AudioLoss::None, false, reason, {FinalPass::Final, std::nullopt}},
      {true, AudioLoss::None, false, std::nullopt, {FinalPass::Final, std::nullopt}},
      // final pass disabled
      {false, AudioLoss::TimedOut, true, std::nullopt, {FinalPass::None, timed_out}},
      {false, AudioLoss::NotSaved, false, reason, {FinalPass::None, lost}},
      {false, AudioLoss::TimedOut, false, std::nullopt, {FinalPass::None, std::nullopt}},
      {false, AudioLoss::None, true, reason, {FinalPass::Recovery, std::nullopt}},
      {false, AudioLoss::None, false, reason, {FinalPass::Forced, std::nullopt}},
      {false, AudioLoss::None, false, std::nullopt, {FinalPass::None, std::nullopt}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(choose_final_pass(r.enabled, r.loss, r.cloud_incomplete, r.reason), r.expected) << "row " << i;
  }
}

TEST(FinalPassTableTest, OnlyTheHostedBackendWithAStartedStreamAndNothingSavedIsForced) {
  // One outcome is changed step by step through this test, so each check depends on the fields set
  // before it.
  LiveTranscriptionOutcome o;
  o.cloud_stream_started = true;
  // Saved text does not prevent the forcing: a started stream with no final segment is enough, and
  // the state of the text only chooses the reason. An undetermined check counts like text that is
  // there.
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::HasText), ForcingReason::NoFinalSegments);
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Undetermined),
            ForcingReason::NoFinalSegments);
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Empty), ForcingReason::EmptyTranscript);
  o.task_failed = true;
  // A failed task outranks an empty transcript, so the reason names the cause and not its effect.
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Empty), ForcingReason::TaskFailed);
  // From here on each check breaks a single condition while the others still hold: the backend,
  // the outcome (null is allowed), the third argument, then the outcome's fields. Each field is
  // set back before the next one changes, so only one thing can explain a nullopt.
  EXPECT_EQ(forcing_reason("deepgram", &o, true, LiveTranscriptCheck::Empty), std::nullopt);
  EXPECT_EQ(forcing_reason("ql_transcription", nullptr, true, LiveTranscriptCheck::Empty), std::nullopt);
  EXPECT_EQ(forcing_reason("ql_transcription", &o, false, LiveTranscriptCheck::Empty), std::nullopt);
  o.hosted_transcript_seen = true;
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Empty), std::nullopt);
  o.hosted_transcript_seen = false;
  o.final_segments_saved = 1;
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Empty), std::nullopt);
  o.final_segments_saved = 0;
  o.cloud_stream_started = false;
  EXPECT_EQ(forcing_reason("ql_transcription", &o, true, LiveTranscriptCheck::Empty), std::nullopt);
  EXPECT_EQ(forcing_reason_text(ForcingReason::TaskFailed), "the live transcription task failed before saving a final");
  EXPECT_EQ(forcing_reason_text(ForcingReason::EmptyTranscript), "the saved live transcript is empty");
  EXPECT_EQ(forcing_reason_text(ForcingReason::NoFinalSegments), "the live stream saved no final transcript segments");
}

TEST(FinalPassTableTest, LiveTranscriptionAllowancesFollowTheBackendName) {
  // A name with a model after a colon gets the same time as its plain form: "openai:gpt-4o" has 18
  // s, as "openai" has. The allowance is how long the finaliser waits for the live task before it
  // aborts it.
  const std::pair<const char*, std::chrono::milliseconds> rows[] = {
      {"parakeet", 45s},     {"whisper", 18s},        {"openai", 18s},   {"openai:gpt-4o", 18s},
      {"deepgram", 12s},     {"ql_transcription", 12s}, {"apple_speech", 12s}, {"groq:whisper", 18s},
  };
  for (const auto& [backend, allowance] : rows) EXPECT_EQ(recording_transcription_allowance(backend), allowance) << backend;
}

// The finaliser with recording fakes of everything around it.
class RecordingFinalizerTest : public test::RecorderTest {
 protected:
  ql::test::TestHome home;
  // Tests replace this pointer instead of resetting fields, so no flag leaks from one run into the
  // next. inputs() copies the pointer, so the replacement has to come before that call.
  SharedLiveOutcome outcome = std::make_shared<LiveTranscriptionOutcome>();
  std::vector<std::pair<std::string, std::string>> passes;  // (id, backend)
  Result<void> pass_result{};
  // The engine that a recovery pass uses. When it is empty, the recovery runs with the recording's
  // own backend.
  std::optional<std::string> on_device_label = std::string("whisper");
  LiveTranscriptRead live_read{LiveTranscriptRead::Kind::Row, "", std::string("[Speaker 1] hi")};
  bool database = true;
  // The backend is filled in only on some paths. With transcription enabled it is nullopt.
  std::vector<std::pair<std::string, std::optional<std::string>>> post_processing;
  int model_releases = 0;
  std::vector<std::string> checkpoints;
  // The transcriptions in progress as each pass ran, and as the
  // post-processing (a summary among it) was started.
  std::shared_ptr<TranscriptionActivity> transcriptions = std::make_shared<TranscriptionActivity>();
  // One entry for each pass that ran, so an empty list means no pass, while a zero means a pass
  // that ran after the hold was let go.
  std::vector<std::size_t> transcribing_in_pass;
  std::optional<std::size_t> transcribing_at_post_processing;

  // The hooks capture the fixture and read its fields when they are called, so a test may still
  // change pass_result, live_read or database after building them.
  std::shared_ptr<const SessionHooks> hooks() {
    SessionHooks h;
    h.log_memory_usage = [this](std::string_view label) { checkpoints.emplace_back(label); };
    h.clear_whisper_model_cache = [this] { ++model_releases; };
    h.read_live_transcript = [this](std::string) -> Task<LiveTranscriptRead> { co_return live_read; };
    h.database_available = [this] { return database; };
    h.run_retranscription = [this](std::string id, std::string backend) -> Task<Result<void>> {
      // The call is noted before the result is returned, so a pass that is set to fail appears in
      // the list as well.
      passes.emplace_back(id, backend);
      transcribing_in_pass.push_back(transcriptions->in_progress());
      co_return pass_result;
    };
    h.load_on_device_transcriber = [this]() -> Task<std::optional<std::string>> { co_return on_device_label; };
    h.start_post_processing = [this](std::string id, std::optional<std::string> backend) {
      post_processing.emplace_back(id, backend);
      transcribing_at_post_processing = transcriptions->in_progress();
    };
    // A coroutine lambda finds its captures in the closure, not in its own frame. The closures
    // live inside this object, so the shared pointer has to be held for as long as a hook may be
    // suspended.
    return std::make_shared<const SessionHooks>(std::move(h));
  }

  void enable_final_pass(bool on) {
    std::filesystem::create_directories(home.app_data());
    // The setting goes through the real settings file. An ASSERT in a helper leaves only the
    // helper, so the calling test goes on after a failure here.
    ASSERT_TRUE(write_file_atomically(home.app_data() / "settings.json",
                                      nlohmann::json{{"final_transcript_pass_enabled", on}}.dump()));
  }

  RecordingFinalizerInputs inputs(std::string backend) { return inputs(std::move(backend), app); }
  // The result describes a recording with nothing wrong: no live task, no save still running, no
  // report and no dropped blocks. Each test sets just the part it is about.
  RecordingFinalizerInputs inputs(std::string backend, RecorderApp with) {
    RecordingFinalizerInputs in{with};
    in.recording_id = "rec-1";
    in.backend = backend;
    in.transcription_join_limit = recording_transcription_allowance(backend);
    in.outcome = outcome;
    // The flag is shared and atomic, so a test can raise it through the returned struct before the
    // run starts.
    in.save_failed = std::make_shared<std::atomic<bool>>(false);
    return in;
  }

  // Runs the finaliser to its end, moving the clock 10 ms at a time.
  void finalize(RecordingFinalizerInputs in) {
    bool done = false;
    auto h = hooks();
    // The inputs move into the closure and from there into the finaliser, which is why the lambda
    // is mutable. The flag is captured by reference, which holds because the loop below keeps this
    // frame alive until the task has set it.
    spawn_detached(
        rt->executor(),
        [&done, h, in = std::move(in)]() mutable -> Task<void> {
          co_await finalize_recording(std::move(in), h);
          done = true;
        },
        "finalizer");
    // 200,000 steps of 10 ms are 2,000 s of the runtime's time, far more than the longest
    // allowance of 45 s. A finaliser that never ends therefore fails the check below instead of
    // looping for ever.
    for (int i = 0; i < 200'000 && !done; ++i) rt->advance(10ms);
    ASSERT_TRUE(done);
  }

  std::vector<std::string> processing_events() const {
    std::vector<std::string> out;
    // The mirrored recording-finalizing, recording-finalized and recording-finalization-failed
    // events do not match this prefix, and toasts are left out too, so each step appears once in
    // the list.
    for (const auto& name : recorder.names())
      if (name.starts_with("recording-processing") || name == "transcription-state") out.push_back(name);
    return out;
  }
};

TEST_F(RecordingFinalizerTest, EachReachableRowRunsItsPassAndReportsIt) {
  struct Case {
    const char* name;
    bool final_pass;
    bool save_failed;
    bool cloud_incomplete;
    bool stream_started;  // with audio saved and no final segment: a forcing reason
    std::vector<std::pair<std::string, std::string>> passes;
    std::vector<std::string> events;
    std::optional<std::string> error;
  };
  const std::string id = "rec-1";
  // A failure sends both events, and finished still comes last. A listener can wait for that one
  // name and read ok and error from it.
  const std::vector<std::string> failed = {"recording-processing-failed", "recording-processing-finished"};
  const std::vector<std::string> finished = {"recording-processing-finished"};
  // The two error constants separate a loss that stopped a wanted pass from one where no pass was
  // pending. In the fifth case the choice of pass has no error to give, and the finaliser adds the
  // plain message. The forced case sends transcription-state twice, on entering and on leaving the
  // pass, and both come before the finished event.
  const std::vector<Case> cases = {
      {"enabled, audio lost", true, true, false, true, {}, failed, kAudioNotSavedBeforePass},
      {"enabled, cloud incomplete: recovery with the on-device engine", true, false, true, false,
       {{id, "whisper"}}, finished, std::nullopt},
      {"enabled: final pass with the backend", true, false, false, false, {{id, "ql_transcription"}}, finished,
       std::nullopt},
      {"disabled, audio lost, cloud incomplete", false, true, true, false, {}, failed, kAudioNotSavedBeforePass},
      // The live transcript stands, but the recording is not reported whole.
      {"disabled, audio lost, nothing pending", false, true, false, false, {}, failed, kAudioNotSaved},
      {"disabled, cloud incomplete: recovery", false, false, true, false, {{id, "whisper"}}, finished, std::nullopt},
      {"disabled, forcing reason: forced pass", false, false, false, true, {{id, "ql_transcription"}},
       {"transcription-state", "transcription-state", "recording-processing-finished"}, std::nullopt},
      {"disabled, nothing pending: the live transcript stands", false, false, false, false, {}, finished,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enable_final_pass(c.final_pass);
    // Every case gets its own stores, so a setting read for the case before cannot stand in for
    // the file just written.
    SettingsStores fresh;
    RecorderApp case_app{*rt, bus, fresh};
    outcome = std::make_shared<LiveTranscriptionOutcome>();
    outcome->live_transcript_incomplete = c.cloud_incomplete;
    outcome->cloud_stream_started = c.stream_started;
    passes.clear();
    post_processing.clear();
    recorder.clear();
    RecordingFinalizerInputs in = inputs("ql_transcription", case_app);
    in.save_failed->store(c.save_failed);
    finalize(std::move(in));
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(processing_events(), c.events);
    const auto last = recorder.payloads_of("recording-processing-finished");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0]["ok"], !c.error.has_value());
    EXPECT_EQ(last[0]["error"], c.error ? nlohmann::json(*c.error) : nlohmann::json(nullptr));
    // The post-processing starts exactly once in every row, also after a failure, and gets no
    // backend because transcription was enabled.
    EXPECT_EQ(post_processing, (std::vector<std::pair<std::string, std::optional<std::string>>>{{id, std::nullopt}}));
  }
}

// The stop's hold on the machine (which keeps a local model run out) lasts
// through a pass that runs on this machine, and is let go at once when no
// pass follows or the pass runs on a service; always before the
// post-processing starts, after the recording was reported finished.
TEST_F(RecordingFinalizerTest, TheStopsHoldLastsThroughAPassOnThisMachineOnly) {
  struct Case {
    const char* name;
    std::string backend;
    bool final_pass;
    bool cloud_incomplete;
    std::vector<std::size_t> in_pass;
  };
  // The engine of the pass decides, not the backend of the recording. In the third case the
  // recording used ql_transcription, but its recovery runs on "whisper" from on_device_label, so
  // the hold is still counted as 1 during the pass.
  const std::vector<Case> cases = {
      {"final pass with the local engine", "whisper", true, false, {1}},
      {"final pass on the cloud", "ql_transcription", true, false, {0}},
      {"cloud incomplete: recovery with the local engine", "ql_transcription", false, true, {1}},
      {"no pass: the live transcript stands", "whisper", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enable_final_pass(c.final_pass);
    SettingsStores fresh;
    RecorderApp case_app{*rt, bus, fresh};
    outcome = std::make_shared<LiveTranscriptionOutcome>();
    outcome->live_transcript_incomplete = c.cloud_incomplete;
    transcribing_in_pass.clear();
    transcribing_at_post_processing.reset();
    recorder.clear();
    RecordingFinalizerInputs in = inputs(c.backend, case_app);
    // begin() gives a hold that counts as one transcription in progress until it is let go. It
    // moves into the finaliser with the inputs, so the finaliser decides when that happens.
    in.transcribing = transcriptions->begin();
    finalize(std::move(in));
    EXPECT_EQ(transcribing_in_pass, c.in_pass);
    // The value was reset before the run, so a zero proves two things: the post-processing did
    // start, and the hold was gone by then.
    EXPECT_EQ(transcribing_at_post_processing, std::optional<std::size_t>(0));
    EXPECT_EQ(recorder.payloads_of("recording-processing-finished").size(), 1u);
    EXPECT_EQ(transcriptions->in_progress(), 0u);
  }
  // A remote engine keeps its answer with a model after the colon, as "openai:gpt-4o-transcribe"
  // shows.
  for (const char* local : {"whisper", "apple_speech", "parakeet"}) EXPECT_TRUE(file_pass_runs_on_device(local));
  for (const char* remote : {"ql_transcription", "deepgram", "openai:gpt-4o-transcribe", "groq"})
    EXPECT_FALSE(file_pass_runs_on_device(remote));
}

TEST_F(RecordingFinalizerTest, AudioTheDiskOrTheChannelsLostEndsTheProcessingFailedWithItsCause) {
  auto report = std::make_shared<audio::AudioSaveReport>();
  report->note_failed_write("cannot write /r/mixed_audio.wav: No space left on device");
  // The message tells 480,000 lost samples as 10.0 s, which is 48,000 for each second.
  report->add_lost_samples(480'000);
  const std::string cause =
      "10.0 s of the recording's audio could not be saved (cannot write /r/mixed_audio.wav: No space left on device)";
  // A partial loss differs from a failed save: save_failed stays false here, so the pass is not
  // called off, and only the final report turns into a failure.
  for (const bool final_pass : {false, true}) {
    SCOPED_TRACE(final_pass);
    enable_final_pass(final_pass);
    SettingsStores fresh;  // reads the setting just written
    RecorderApp case_app{*rt, bus, fresh};
    recorder.clear();
    passes.clear();
    auto in = inputs("whisper", case_app);
    in.save_report = report;
    finalize(std::move(in));
    // The saved part is still transcribed when the pass is on.
    EXPECT_EQ(passes.size(), final_pass ? 1u : 0u);
    EXPECT_EQ(recorder.payloads_of("recording-processing-failed").at(0)["error"], cause);
    // This reads the mirror of the finished event, so the windows that listen to the other name
    // learn of the loss as well.
    EXPECT_EQ(recorder.payloads_of("recording-finalized").at(0)["ok"], false);
    EXPECT_EQ(recorder.payloads_of("recording-finalized").at(0)["error"], cause);
  }
  // Without transcription, and for blocks the channels dropped.
  recorder.clear();
  post_processing.clear();
  auto in = inputs("whisper");
  in.transcription_enabled = false;
  // The fields are given by position, and the third one is the mixed output, which is where the
  // message finds its 12 blocks.
  in.lost = std::make_shared<audio::AudioPipelineDrops>(audio::AudioPipelineDrops{0, 0, 12, 0, 0});
  finalize(std::move(in));
  EXPECT_EQ(recorder.payloads_of("recording-finalized").at(0)["error"],
            "Part of the recording's audio was lost while recording (0 microphone, 0 system audio and 12 mixed "
            "blocks dropped)");
  // Dropped blocks do not take the backend away from the post-processing. A failed or hung save
  // does, as the test for disabled transcription shows.
  EXPECT_EQ(post_processing,
            (std::vector<std::pair<std::string, std::optional<std::string>>>{{"rec-1", std::string("whisper")}}));
  // A disk that filled up and freed in time lost nothing: a whole recording.
  recorder.clear();
  enable_final_pass(false);
  auto freed = std::make_shared<audio::AudioSaveReport>();
  // A failed write is noted but no lost samples are added. The verdict rests on the samples, not
  // on whether an error ever occurred.
  freed->note_failed_write("cannot write /r/mixed_audio.wav: No space left on device");
  auto whole = inputs("whisper");
  whole.save_report = freed;
  finalize(std::move(whole));
  EXPECT_EQ(recorder.payloads_of("recording-finalized").at(0)["ok"], true);
}

TEST_F(RecordingFinalizerTest, AForcedPassSaysRecoveringThenRecoveredOrFailed) {
  outcome->cloud_stream_started = true;
  // A transcript of nothing but white space counts as empty. No settings file is written in this
  // test, so the forced pass also shows that the final pass is off unless it is turned on.
  live_read.transcript = "  \n ";
  LogCapture log;
  finalize(inputs("ql_transcription"));
  EXPECT_EQ(recorder.payload_texts_of("transcription-state"),
            (std::vector<std::string>{
                R"({"backend":"ql_transcription","state":"recovering","recordingId":"rec-1","reason":"the saved live transcript is empty"})",
                R"({"backend":"ql_transcription","state":"recovered","recordingId":"rec-1"})"}));
  EXPECT_TRUE(log.contains("[FSM] Forcing Quillory file retranscription for rec-1 because the saved live transcript is "
                           "empty"));

  recorder.clear();
  outcome = std::make_shared<LiveTranscriptionOutcome>();
  outcome->cloud_stream_started = true;
  // A read that fails leaves the check undetermined. The pass is still forced, but the reason
  // becomes the missing final segments, since nobody can say that the transcript is empty.
  live_read = {LiveTranscriptRead::Kind::Failed, "disk I/O error", std::nullopt};
  pass_result = fail("Quillory returned no transcript segments");
  finalize(inputs("ql_transcription"));
  EXPECT_EQ(recorder.payload_texts_of("transcription-state"),
            (std::vector<std::string>{
                R"({"backend":"ql_transcription","state":"recovering","recordingId":"rec-1","reason":"the live stream saved no final transcript segments"})",
                R"({"backend":"ql_transcription","state":"failed","recordingId":"rec-1","error":"Quillory returned no transcript segments"})"}));
  EXPECT_TRUE(log.contains("[FSM] Cannot inspect live transcript for rec-1: disk I/O error"));
  const auto toasts = recorder.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["title"], "No transcript returned");
  // The pass's own error reaches the processing event unchanged, while the toast gives it a
  // friendlier title.
  EXPECT_EQ(recorder.payloads_of("recording-processing-failed").at(0)["error"],
            "Quillory returned no transcript segments");
}

TEST_F(RecordingFinalizerTest, AFailedFilePassWarnsWithItsErrorAndAFailedRecoveryIsOnlyLogged) {
  enable_final_pass(true);
  pass_result = fail("model file missing");
  finalize(inputs("whisper"));
  auto toasts = recorder.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  // The whole toast is compared, so a further field or a changed level would fail as well.
  EXPECT_EQ(toasts[0], (nlohmann::json{{"level", "warning"},
                                       {"title", "Final transcription incomplete"},
                                       {"description",
                                        "The live transcript was saved, but the final audio pass failed: model file "
                                        "missing"}}));
  EXPECT_EQ(recorder.payloads_of("recording-processing-failed").size(), 1u);

  // With no live transcript to keep (the cloud engine's stream saved none,
  // and the forced pass found the file's length wrong), the toast does not
  // claim one was saved.
  recorder.clear();
  enable_final_pass(false);
  // A new outcome is needed because the same fixture has already been through one run.
  outcome = std::make_shared<LiveTranscriptionOutcome>();
  outcome->cloud_stream_started = true;
  live_read.transcript = "";
  pass_result = fail("Quillory processed 2.5s of a 40.2s saved recording");
  finalize(inputs("ql_transcription"));
  toasts = recorder.payloads_of("recorder-toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]["title"], "No transcript saved");
  EXPECT_EQ(toasts[0]["description"],
            "The recording has no live transcript, and the audio pass failed: Quillory processed 2.5s of a 40.2s saved "
            "recording. Regenerate the transcript to try again.");
  EXPECT_EQ(recorder.payloads_of("recording-processing-failed").size(), 1u);
  // A reason that ends its own sentence gets no second full stop.
  recorder.clear();
  outcome = std::make_shared<LiveTranscriptionOutcome>();
  outcome->cloud_stream_started = true;
  pass_result = fail("Quillory could not be reached. Try again later.");
  finalize(inputs("ql_transcription"));
  EXPECT_EQ(recorder.payloads_of("recorder-toast").at(0)["description"],
            "The recording has no live transcript, and the audio pass failed: Quillory could not be reached. Try "
            "again later. Regenerate the transcript to try again.");
  // The settings, the transcript and the error go back to those of the first run, so the recovery
  // below differs from it only in the backend, the incomplete live transcript and the missing
  // engine.
  enable_final_pass(true);
  live_read.transcript = "[Speaker 1] hi";
  pass_result = fail("model file missing");
  outcome = std::make_shared<LiveTranscriptionOutcome>();

  recorder.clear();
  outcome->live_transcript_incomplete = true;
  // Without an on-device engine the recovery falls back to the recording's backend, which the
  // recorded pass shows.
  on_device_label.reset();
  LogCapture log;
  finalize(inputs("ql_transcription"));
  // The list was never cleared in this test, so only its last entry belongs to this run.
  EXPECT_EQ(passes.back(), (std::pair<std::string, std::string>{"rec-1", "ql_transcription"}));
  EXPECT_TRUE(log.contains("[FSM] Forced recovery retranscription failed for rec-1 (best-effort, keeping live "
                           "transcript): model file missing"));
  // Recovery tries to improve a transcript that is already there, so its failure leaves the
  // recording reported as ok, without a failed event. A final or forced pass that fails is
  // reported as failed.
  EXPECT_TRUE(recorder.payloads_of("recording-processing-failed").empty());
  EXPECT_EQ(recorder.payloads_of("recording-processing-finished").at(0)["ok"], true);
}

TEST_F(RecordingFinalizerTest, WithoutADatabaseTheFilePassFailsAndTheCheckIsUndetermined) {
  enable_final_pass(true);
  database = false;
  LogCapture log;
  finalize(inputs("whisper"));
  // The database is asked for before the pass is started, so the hook is never reached and the
  // error comes from the finaliser itself.
  EXPECT_TRUE(passes.empty());
  EXPECT_TRUE(log.contains("[FSM] Cannot run final file retranscription for rec-1: database state unavailable"));
  EXPECT_EQ(recorder.payloads_of("recording-processing-failed").at(0)["error"], "database state unavailable");
}

TEST_F(RecordingFinalizerTest, TranscriptionDisabledHandsTheBackendToPostProcessingOrReportsTheLostAudio) {
  auto in = inputs("whisper");
  in.transcription_enabled = false;
  // With transcription off there may be no outcome at all, and the finaliser has to accept the
  // null pointer.
  in.outcome.reset();
  finalize(std::move(in));
  // With no pass to run and no audio lost there is nothing to report, so not even a finished event
  // is sent. The post-processing alone follows.
  EXPECT_TRUE(processing_events().empty());
  EXPECT_EQ(post_processing,
            (std::vector<std::pair<std::string, std::optional<std::string>>>{{"rec-1", std::string("whisper")}}));

  // A write failure is said as one; a save that never ended as a time-out.
  for (const bool hung : {false, true}) {
    recorder.clear();
    post_processing.clear();
    auto lost = inputs("whisper");
    lost.transcription_enabled = false;
    if (hung) {
      // The save sleeps for 24 hours of the runtime's time, so only the finaliser's own limit can
      // end the wait. save_failed stays false in this round, and the time-out message has to come
      // from the limit alone.
      lost.save_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 24h); });
    } else {
      lost.save_failed->store(true);
    }
    finalize(std::move(lost));
    // These are the messages without a pending pass, since transcription is off and nothing was
    // going to read the file.
    const std::string error = hung ? kAudioTimedOut : kAudioNotSaved;
    EXPECT_EQ(processing_events(), (std::vector<std::string>{"recording-processing-failed",
                                                              "recording-processing-finished"}));
    for (const char* name : {"recording-processing-failed", "recording-processing-finished"})
      EXPECT_EQ(recorder.payloads_of(name).at(0)["error"], error);
    // The backend is withheld here, unlike in the run above where the audio was kept.
    EXPECT_EQ(post_processing, (std::vector<std::pair<std::string, std::optional<std::string>>>{{"rec-1", std::nullopt}}));
  }
}

TEST_F(RecordingFinalizerTest, AHungLiveTaskIsAbortedAtTheBackendsAllowanceAndCountsAsFailed) {
  for (const auto& [backend, text] : {std::pair{"deepgram", "12s"}, std::pair{"parakeet", "45s"},
                                      std::pair{"whisper", "18s"}}) {
    outcome = std::make_shared<LiveTranscriptionOutcome>();
    auto in = inputs(backend);
    // The task outlasts every allowance, so the finaliser has to abort it. Its own end could never
    // let the test pass.
    in.live_transcription_task = spawn(rt->executor(), [this]() -> Task<void> { co_await sleep_for(clock, 24h); });
    LogCapture log;
    const Instant started = clock.now();
    finalize(std::move(in));
    EXPECT_TRUE(log.contains(std::string("[FSM] Transcription task timed out after ") + text + "; aborting")) << backend;
    // The finaliser sets this flag on the shared outcome after the abort. For a hosted stream that
    // saved nothing, the same flag is what makes forcing_reason answer TaskFailed.
    EXPECT_TRUE(outcome->task_failed.load());
    // Only a lower bound is checked, because the clock moves in steps of 10 ms and the finaliser
    // has other waits besides this one.
    EXPECT_GE(clock.now() - started, recording_transcription_allowance(backend));
  }
}

TEST_F(RecordingFinalizerTest, LateLiveLinesAreWaitedForThenShutOutBeforeAPassRewritesTheTranscript) {
  enable_final_pass(true);
  // One line still being stored when the recording stops, taking 3 s (more
  // than the 2 s the finaliser waits for pending lines).
  outcome->pending_persistence_tasks = 1;
  // Two counts are kept for a line. The pending one is waited for at most 2 s, while the running
  // write must end before a pass may touch the transcript. This line holds both for 3 s, so the
  // first wait times out and the second has to cover the last second.
  ASSERT_TRUE(outcome->begin_line_write());
  spawn_detached(
      rt->executor(),
      [this, o = outcome]() -> Task<void> {
        // The lambda holds its own pointer to the outcome, so the slow line can still finish its
        // bookkeeping if the fixture's pointer is replaced.
        co_await sleep_for(clock, 3s);
        o->pending_persistence_tasks.fetch_sub(1);
        o->end_line_write();
      },
      "slow line");
  // Empty until the pass runs, so the comparison with zero below also proves that the pass took
  // place.
  std::optional<std::uint64_t> writes_at_pass;
  auto h = hooks();
  // The hooks are shared as const, so the test changes a copy. All the others keep their usual
  // behaviour.
  SessionHooks with_probe = *h;
  with_probe.run_retranscription = [this, &writes_at_pass](std::string, std::string) -> Task<Result<void>> {
    writes_at_pass = outcome->line_writes_running();
    co_return Result<void>{};
  };
  LogCapture log;
  bool done = false;
  spawn_detached(
      rt->executor(),
      [&, in = inputs("whisper"), hooks = std::make_shared<const SessionHooks>(with_probe)]() mutable -> Task<void> {
        co_await finalize_recording(std::move(in), hooks);
        done = true;
      },
      "finalizer");
  // 1,000 steps of 10 ms give 10 s, enough for the 3 s line and the waits around it.
  for (int i = 0; i < 1000 && !done; ++i) rt->advance(10ms);
  ASSERT_TRUE(done);
  EXPECT_TRUE(log.contains("[FSM] Timed out waiting for 1 live transcript persistence task(s)"));
  // Zero here means that the pass began only after the slow line was stored. Otherwise that line
  // could land in the transcript the pass was rewriting.
  EXPECT_EQ(writes_at_pass, 0u);
  // A line that arrives after the pass began is refused.
  EXPECT_TRUE(outcome->live_lines_closed());
  // A refused line is not counted, as the next check shows, so a caller that gets false has no
  // write to end.
  EXPECT_FALSE(outcome->begin_line_write());
  EXPECT_EQ(outcome->line_writes_running(), 0u);
}

TEST_F(RecordingFinalizerTest, EveryPathReleasesTheModelsAndWritesTheLastCheckpoint) {
  LogCapture log;
  finalize(inputs("whisper"));
  // The cached model is let go exactly once, although no pass ran in this recording.
  EXPECT_EQ(model_releases, 1);
  EXPECT_EQ(checkpoints, std::vector<std::string>{"recording-stop-complete"});
  const auto lines = log.recording_lines();
  // Only the last four lines are compared, so earlier steps may log more without breaking this.
  // Their order counts: the cache is cleared first, and the wait for the resources follows.
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "[FSM] Clearing Whisper model cache to release GPU resources...",
                      "[FSM] Whisper model cache cleared",
                      "[FSM] Waiting for WebSocket handler to release Whisper resources...",
                      "[FSM] Resource release wait complete",
                  }));
}

}  // namespace
}  // namespace ql::recording_core
