// A recording's live transcription run on the manual clock: the credits
// ladder against a loopback credits endpoint, the stage changes that the
// hosted-transcript and viewer flags cause, the fallback to the on-device
// engine, and the task that reports a failed or early-ended run. The three
// live loops are stand-ins that record what they were asked to run.

#include "recording_flows/live_transcription_run.hpp"
#include "recording_flows/neighbour_calls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/settings_values.hpp"
#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "models/model_manager.hpp"
#include "net/endpoint.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/test_ca.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/transcription_services.hpp"
#include "transcription/live_viewer_registry.hpp"
#include "cloud/credits.hpp"

namespace ql::recording_flows {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The reply that lets the cloud run; the tests that need a cloud stage serve it before they start
// the run.
constexpr const char* kAllowed =
    R"({"transcription":{"isAllowed":true,"creditsRemaining":10,"isUnlimited":false},)"
    R"("chat":{"isAllowed":true,"isUnlimited":true},"subscription":{"isActive":true,"plan":"pro"}})";

// What the stand-in loops saw.
struct LoopLog {
  // One entry for each loop start, in order, so the size tells how many stages with a loop have
  // begun. Audio-only adds none.
  std::vector<std::string> ran;  // "deepgram", "cloud", "asr:<engine>"
};

// A billable loop stand-in: runs until its queues close or its flags ask it
// to close, like the real loops; `fail` makes it end with that error.
Task<Result<void>> billable_loop(Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                                 std::optional<audio::WatchReceiver<bool>> hosted,
                                 std::optional<audio::WatchReceiver<bool>> viewers, Clock& clock,
                                 std::optional<std::string> fail_with) {
  // Ends before it touches the audio, so a failing run finishes even while its queues stay open.
  if (fail_with) co_return fail(*fail_with);
  for (;;) {
    // Both sources must be closed; one that ends early does not end the loop.
    if (mic.is_disconnected() && speaker.is_disconnected()) co_return Result<void>{};
    // A hosted transcript that is live, or viewers that are gone, ends the loop with success, not
    // an error. A flag that was not handed over has no say.
    if ((hosted && hosted->get()) || (viewers && !viewers->get())) co_return Result<void>{};
    // The blocks are thrown away, but they must be taken out: the queues are bounded and a sender
    // would find them full.
    while (mic.try_recv()) {
    }
    while (speaker.try_recv()) {
    }
    // The wait is on the manual clock, so the loop sees a changed flag only after a test moves the
    // time. This is why many waits below advance the clock inside their condition.
    co_await sleep_for(clock, 20ms);
  }
}

class LiveRunTest : public ::testing::Test {
 protected:
  LiveRunTest() {
    // The transcription record built the cloud record already: its slot.
    ql::test::store_tokens_for(real.app, "production");
    ql::test::sign_in(real.app, "tok", std::nullopt);
    auto speech = std::make_shared<transcription::CloudSpeechService>();
    // The credits server's certificate comes from the test authority, which the system does not
    // know, so the clients have to be given it.
    speech->trust = net::TlsTrust{{ca.cert_pem()}};
    speech_services->cloud_speech = speech;
    real.state.manage(speech_services);
    // A token alone does not count as signed in: the credits check also needs a selected
    // workspace, and one test blanks this value to show it.
    EXPECT_TRUE(app::write_settings_value(real.app.settings, "selected_workspace", "org-7"));
    new_queues(audio::kLiveQueueCapacity);
  }
  ~LiveRunTest() override {
    // A test that stops at a failed assertion leaves its run going. The loops use this fixture's
    // clock and members, so the run is cancelled and given the chance to unwind while those still
    // exist.
    if (run && !run.is_finished()) {
      run.cancel();
      real.runtime->run_until_idle();
    }
  }

  // Builds the services from the fixture's members. The lambdas read loop_error, on_device and
  // asr_ends_at_once when they are called, so a test may set these up to the moment the run
  // reaches them.
  LiveRunServices services() {
    LiveRunServices s;
    Clock& clock = real.runtime->clock();
    s.run_deepgram = [this, &clock](transcription::DeepgramStreamInputs in) {
      loops.ran.push_back("deepgram");
      return billable_loop(std::move(in.mic), std::move(in.speaker), std::move(in.hosted_transcript),
                           std::move(in.viewer_demand), clock, loop_error);
    };
    s.run_cloud = [this, &clock](transcription::CloudStreamInputs in) {
      loops.ran.push_back("cloud");
      return billable_loop(std::move(in.mic), std::move(in.speaker), std::move(in.hosted_transcript),
                           std::move(in.viewer_demand), clock, loop_error);
    };
    // Unlike the billable loops it gets no flags, so it can't leave by itself when a hosted
    // transcript stops; the run has to drop it.
    s.run_asr = [this](std::string engine, Receiver<audio::AudioBlock> mic, Receiver<audio::AudioBlock> speaker,
                       std::filesystem::path) -> Task<void> {
      loops.ran.push_back("asr:" + engine);
      if (asr_ends_at_once) co_return;
      // Takes the microphone to its end and then the speaker, so it finishes once both senders are
      // gone.
      while (co_await mic.recv()) {
      }
      while (co_await speaker.recv()) {
      }
    };
    // A coroutine lambda keeps its captures in the lambda object, not in the task, so the services
    // must stay alive for as long as the task runs.
    s.load_on_device_transcriber = [this]() -> Task<std::optional<std::string>> { co_return on_device; };
    // The real sign-in and credits check, against the loopback credits.
    s.preflight_credits = calls.preflight_credits;
    s.viewer_demand = [this](const std::string& id) { return registry->demand(id); };
    return s;
  }

  // Gives work outside the runtime, such as the loopback server's answers, some real time between
  // turns. The manual clock does not move here.
  void pump(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      real.runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
  }
  // The limit is real time. The manual clock moves only if the condition itself advances it.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return ql::test::pump_runtime_until(*real.runtime, done, limit);
  }
  void advance(Duration d) {
    // Moves in steps of at most 100 ms and lets tasks run after each, so a timer that is set
    // during one step can fire in a later one. 250 ms goes as 100, 100 and 50.
    for (auto step = Duration(100ms); d > Duration::zero(); d -= step) {
      real.runtime->advance(std::min(d, step));
      real.runtime->run_until_idle();
    }
  }
  // Fresh audio queues of `capacity` blocks, for a run after another.
  void new_queues(std::size_t capacity) {
    auto [mtx, mrx] = make_channel<audio::AudioBlock>(capacity);
    auto [stx, srx] = make_channel<audio::AudioBlock>(capacity);
    mic_tx = std::move(mtx);
    speaker_tx = std::move(stx);
    mic_rx = std::move(mrx);
    speaker_rx = std::move(srx);
  }
  void start(std::string backend) {
    // The receivers are moved into the run, so a second start in the same test needs new_queues
    // first.
    LiveRunInputs inputs{std::move(backend),       recording_id, std::move(mic_rx), std::move(speaker_rx),
                         real.home.root() / "rec", outcome,      hosted.subscribe()};
    run =
        spawn<Result<void>>(real.runtime->executor(), run_live_transcription(recorder(), services(), std::move(inputs)));
  }
  Result<void> end_audio() {
    // Dropping the senders closes both queues. The clock then has to move, because a billable loop
    // looks at its queues only when its 20 ms sleep ends.
    mic_tx = {};
    speaker_tx = {};
    EXPECT_TRUE(pump_until([&] {
      advance(100ms);
      return run.is_finished();
    }));
    return real.runtime->block_on(run.join());
  }
  std::string ladder() {
    auto task = spawn(real.runtime->executor(), [this]() -> Task<std::string> {
      // Built inside the coroutine so that the services live in its frame until the ladder has
      // answered.
      auto s = services();
      co_return co_await run_credits_ladder(recorder(), s);
    });
    // The answer comes in real time; the clock stays, so the 5 s limit
    // never decides here.
    EXPECT_TRUE(pump_until([&] { return task.is_finished(); }));
    return real.runtime->block_on(task.join());
  }
  // The stage changes announced so far, oldest first; clearing the recorder starts the list again.
  std::vector<Json> stages() { return recorded.payloads_of(kSuppressionEvent); }
  RecorderApp recorder() { return {*real.runtime, real.events, real.settings}; }

  // Order matters from here: the server signs with this authority, the override needs the server's
  // port, and the app comes after the clients it is to use. Members are destroyed in reverse, so
  // the app goes before the server.
  ql::test::TestCa ca;
  ql::test::FakeServer credits{ql::test::FakeServerOptions{.ca = &ca, .names = {"api.quillory.com"}}};
  // Connections to this host name go to the loopback port, while the certificate is still checked
  // against the name.
  net::ScopedEndpointOverride seam{"api.quillory.com", credits.port()};
  cloud::ScopedCloudHttpClients clients{std::make_shared<cloud::CloudHttpClients>(net::TlsTrust{{ca.cert_pem()}})};
  ql::test::RealApp real;
  EventRecorder recorded{real.events};
  std::shared_ptr<transcription::TranscriptionServices> speech_services =
      std::make_shared<transcription::TranscriptionServices>(ql::test::transcription_services(real.app));
  NeighbourCalls calls = neighbour_calls(real.app, speech_services);
  std::shared_ptr<transcription::LiveTranscriptViewerRegistry> registry = speech_services->live_viewers;
  // Starts false: no hosted transcript is live.
  audio::WatchSender<bool> hosted{false};
  Sender<audio::AudioBlock> mic_tx;
  Sender<audio::AudioBlock> speaker_tx;
  recording_core::SharedLiveOutcome outcome = std::make_shared<recording_core::LiveTranscriptionOutcome>();
  Receiver<audio::AudioBlock> mic_rx;
  Receiver<audio::AudioBlock> speaker_rx;
  std::optional<std::string> recording_id = std::string("recording_1");
  LoopLog loops;
  // What the model lookup answers; empty stands for no model installed.
  std::optional<std::string> on_device = std::string("whisper");
  // When set, the next billable loop to start ends at once with this error.
  std::optional<std::string> loop_error;
  // The local engine's loop ends as soon as it starts (the recording's slot
  // already empty), its queues still open.
  bool asr_ends_at_once = false;
  // Declared last, so the handle goes before anything that the run refers to.
  JoinHandle<Result<void>> run;
};

TEST_F(LiveRunTest, TheCreditsAnswerDecidesBetweenTheCloudAndTheOnDeviceEngine) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::string runs;
    bool toast;
    bool exhausted;
    const char* log;
  };
  // A clear no, by answer or by status 401, 402 or 403, moves the recording to the on-device
  // engine. A server error is not a no, so with 500 the cloud is tried anyway. A missing sign-in
  // (401) shows a toast, while missing credits send the exhausted event; no case has both.
  const Case cases[] = {
      {"allowed", 200, kAllowed, "ql_transcription", false, false, nullptr},
      {"not allowed", 200,
       R"({"transcription":{"isAllowed":false,"isUnlimited":false},"chat":{"isAllowed":true,"isUnlimited":true},)"
       R"("subscription":{"isActive":true,"plan":"pro"}})",
       "whisper",
       false, true, "Quillory selected but transcription credits are unavailable; falling back to whisper"},
      {"402", 402, "", "whisper", false, true,
       "Quillory credits preflight failed (NoTranscriptionCredits); using on-device transcription: Insufficient "
       "credits"},
      {"403", 403, "{}", "whisper", false, true, "preflight failed (NoTranscriptionCredits)"},
      {"401", 401, "", "whisper", true, false,
       "Quillory credits preflight failed (NotSignedIn); using on-device transcription"},
      {"500", 500, "oops", "ql_transcription", false, false,
       "Quillory credits preflight failed (CreditCheckUnavailable); attempting cloud transcription directly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ql::test::LogCapture log;
    // Events pile up across cases, and the counts below are for one case.
    recorded.clear();
    credits.on("GET", std::string(cloud::kRecorderCreditsPath), ql::test::FakeReply::json(c.status, c.body));
    EXPECT_EQ(ladder(), c.runs);
    EXPECT_EQ(recorded.count("recorder-toast"), c.toast ? 1u : 0u);
    if (c.toast) EXPECT_EQ(recorded.payloads_of("recorder-toast")[0]["title"], "Using on-device transcription");
    if (c.exhausted)
      EXPECT_EQ(recorded.payloads_of(cloud::kCreditsExhaustedEvent),
                (std::vector<Json>{{{"fallbackBackend", "Whisper"},
                                    {"message", "Cloud transcription unavailable"},
                                    {"service", "transcription"}}}));
    else
      EXPECT_EQ(recorded.count(cloud::kCreditsExhaustedEvent), 0u);
    if (c.log) EXPECT_TRUE(log.contains(c.log));
  }
  // The token stored by the fixture's sign-in is the one that reaches the service.
  const auto request = credits.requests().back();
  EXPECT_EQ(request.headers.get("Authorization"), std::optional<std::string_view>("Bearer tok"));
}

TEST_F(LiveRunTest, CreditsRunOutWithoutAnOnDeviceModelNameNoEngineThatWouldContinue) {
  // No model installed: the local engine still runs (and says that its model
  // is missing), but the credits notice does not claim that the recording
  // continues with Whisper.
  on_device = std::nullopt;
  credits.on("GET", std::string(cloud::kRecorderCreditsPath), ql::test::FakeReply::json(402, ""));
  EXPECT_EQ(ladder(), "whisper");
  // The whole payload is compared, so fallbackBackend must be absent, not null or empty.
  EXPECT_EQ(recorded.payloads_of(cloud::kCreditsExhaustedEvent),
            (std::vector<Json>{{{"message", "Cloud transcription unavailable"}, {"service", "transcription"}}}));
}

TEST_F(LiveRunTest, ASilentCreditsServiceLetsTheCloudRunAfterFiveSeconds) {
  ql::test::LogCapture log;
  ql::test::FakeReply hang;
  hang.hang = true;
  credits.on("GET", std::string(cloud::kRecorderCreditsPath), hang);
  // The ladder helper leaves the clock alone, so it would wait in vain here; the task is spawned
  // by hand to let the test move the time.
  auto task = spawn(real.runtime->executor(), [this]() -> Task<std::string> {
    auto s = services();
    co_return co_await run_credits_ladder(recorder(), s);
  });
  // The request has to be under way before the clock moves, so that the 4.9 s and 5.1 s checks
  // measure the wait for its answer.
  ASSERT_TRUE(pump_until([&] { return credits.requests().size() == 1; }));
  advance(4900ms);
  EXPECT_FALSE(task.is_finished());
  advance(200ms);
  ASSERT_TRUE(pump_until([&] { return task.is_finished(); }));
  EXPECT_EQ(real.runtime->block_on(task.join()), "ql_transcription");
  EXPECT_TRUE(log.contains("Quillory credits preflight timed out; attempting cloud transcription directly"));
  EXPECT_TRUE(log.contains(
      "Quillory credit availability could not be verified.; continuing with the Quillory cloud connection"));
}

TEST_F(LiveRunTest, WithoutSignInNoRequestIsMadeAndTheResolvedEngineRuns) {
  // Two spaces count as no workspace, though the token is still stored.
  EXPECT_TRUE(app::write_settings_value(real.app.settings, "selected_workspace", "  "));
  on_device = std::nullopt;  // no model: "whisper" all the same
  EXPECT_EQ(ladder(), "whisper");
  EXPECT_TRUE(credits.requests().empty());
  EXPECT_EQ(recorded.count("recorder-toast"), 1u);
}

TEST_F(LiveRunTest, AHostedTranscriptGoingLiveMovesTheCloudToTheOnDeviceEngine) {
  credits.on("GET", std::string(cloud::kRecorderCreditsPath), ql::test::FakeReply::json(200, kAllowed));
  // The billable loops close when viewer demand is false, so someone must be watching before the
  // start or the cloud would not stay up.
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  start("ql_transcription");
  ASSERT_TRUE(pump_until([&] { return loops.ran.size() == 1; }));
  EXPECT_EQ(loops.ran[0], "cloud");
  EXPECT_TRUE(outcome->cloud_stream_started.load());
  hosted.send(true);
  ASSERT_TRUE(pump_until([&] {
    // The cloud loop sees the hosted flag on its next 20 ms poll and ends; the run then looks at
    // the flags and picks the next stage.
    advance(20ms);
    return loops.ran.size() == 2;
  }));
  EXPECT_EQ(loops.ran[1], "asr:whisper");
  ASSERT_EQ(stages().size(), 1u);
  // The configured provider stays what the recording asked for; only the active stage changes. The
  // names of both let a listener tell a temporary switch from a changed setting.
  EXPECT_EQ(stages()[0], (Json{{"activeStage", "whisper"},
                               {"configuredProvider", "ql_transcription"},
                               {"configuredProviderBillable", true},
                               {"hostedCanonicalLive", true},
                               {"previousStage", "ql_transcription"},
                               {"reason", "hosted canonical transcript confirmed live"},
                               {"recordingId", "recording_1"},
                               {"suppressed", true}}));
  EXPECT_TRUE(outcome->hosted_transcript_seen.load());
  // The hosted transcript ends: the fallback is dropped and the cloud runs again.
  hosted.send(false);
  ASSERT_TRUE(pump_until([&] {
    advance(20ms);
    return loops.ran.size() == 3;
  }));
  // The local loop had open queues and no flags, so it would have waited on. A third start
  // therefore proves that the run dropped it and kept the audio queues usable for the cloud.
  EXPECT_EQ(loops.ran[2], "cloud");
  EXPECT_EQ(stages().back()["reason"], "hosted canonical transcript stopped");
  EXPECT_TRUE(end_audio());
}

TEST_F(LiveRunTest, AHostedTranscriptWithoutAModelLeavesTheRecordingAudioOnly) {
  on_device = std::nullopt;
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  start("deepgram");
  ASSERT_TRUE(pump_until([&] { return loops.ran.size() == 1; }));
  hosted.send(true);
  ASSERT_TRUE(pump_until([&] {
    advance(20ms);
    return stages().size() == 1;
  }));
  EXPECT_EQ(stages()[0]["activeStage"], "audio-only");
  EXPECT_EQ(stages()[0]["previousStage"], "deepgram");
  // Audio-only is a stage without a loop, so the count stays at the first start.
  EXPECT_EQ(loops.ran.size(), 1u);
  // Audio-only drains until the audio ends.
  for (int batch = 0; batch < 2; ++batch) {  // more than the queue holds
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(mic_tx.try_send(audio::AudioBlock(960, 0.1f)));
    // The clock stands still here, so the stage must empty the queue as blocks arrive. If it did
    // not, a try_send in the second batch would find the queue full and fail the test.
    pump();
  }
  EXPECT_TRUE(end_audio());
}

TEST_F(LiveRunTest, AViewerLeaseThatRunsOutClosesTheBillableLoop) {
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", false));  // 5 s lease
  start("deepgram");
  ASSERT_TRUE(pump_until([&] { return loops.ran.size() == 1; }));
  // At 4.9 s the lease still holds and nothing is announced; the next step takes it to 5.1 s, past
  // its end.
  advance(4900ms);
  EXPECT_TRUE(stages().empty());
  advance(200ms);
  ASSERT_TRUE(pump_until([&] {
    advance(20ms);
    return stages().size() == 1;
  }));
  EXPECT_EQ(stages()[0]["activeStage"], "audio-only");
  // The event carries the same reason text as for a hosted transcript. The outcome's no-viewer
  // flag below is what tells the two apart.
  EXPECT_EQ(stages()[0]["reason"], "hosted canonical transcript confirmed live");
  EXPECT_TRUE(outcome->suppressed_for_no_viewer.load());
  // Someone views again: Deepgram comes back.
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-b", true));
  ASSERT_TRUE(pump_until([&] {
    advance(20ms);
    return loops.ran.size() == 2;
  }));
  EXPECT_EQ(stages().back()["activeStage"], "deepgram");
  EXPECT_EQ(stages().back()["reason"], "hosted canonical transcript stopped");
  EXPECT_TRUE(end_audio());
}

TEST_F(LiveRunTest, SnippetsAndLocalBackendsIgnoreViewers) {
  struct Case {
    std::string backend;
    std::string id;
    std::string runs;
  };
  // No viewer is registered in this test, yet the snippet still gets its billable loop. The local
  // backends go to the engine loop under their own names, except apple_speech, which runs as
  // whisper.
  const Case cases[] = {{"deepgram", "snippet_20260101_000000", "deepgram"},
                        {"apple_speech", "recording_1", "asr:whisper"},
                        {"parakeet", "recording_1", "asr:parakeet"},
                        {"groq:whisper-large-v3", "recording_1", "asr:groq:whisper-large-v3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    loops.ran.clear();
    recorded.clear();
    // The last case's receivers went into its run and its senders were dropped, so each case needs
    // a fresh pair.
    new_queues(4);
    recording_id = c.id;
    start(c.backend);
    ASSERT_TRUE(pump_until([&] { return loops.ran.size() == 1; }));
    EXPECT_EQ(loops.ran[0], c.runs);
    EXPECT_TRUE(end_audio());
    EXPECT_TRUE(stages().empty());
  }
}

// A local engine's session that ends while the audio still flows ends the
// run, whatever the hosted flag and the viewers say: neither picks another
// stage for it, and starting it again would only end again at once.
TEST_F(LiveRunTest, ALocalEngineThatEndsEarlyIsNotStartedAgain) {
  struct Case {
    const char* name;
    bool hosted_live;
    bool viewer;
  };
  // The two cases set the flags to opposite values: first neither a hosted transcript nor a
  // viewer, then both.
  const Case cases[] = {{"no viewer", false, false}, {"hosted transcript live", true, true}};
  asr_ends_at_once = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loops.ran.clear();
    new_queues(4);
    if (c.viewer) ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
    const auto held = hosted.subscribe();  // a value is kept only while someone listens
    hosted.send(c.hosted_live);
    start("whisper");
    // The senders stay open, so the run can finish only because the engine did. If it kept
    // restarting the engine, the message would show how many sessions it went through.
    ASSERT_TRUE(pump_until([&] { return run.is_finished(); })) << "ran " << loops.ran.size() << " sessions";
    EXPECT_EQ(loops.ran, std::vector<std::string>{"asr:whisper"});
    // At this level an early end is a success. Telling it from a normal stop is left to the task,
    // which knows whether the recording still runs.
    EXPECT_TRUE(real.runtime->block_on(run.join()));
  }
}

TEST_F(LiveRunTest, TheTaskReportsAFailedRunAndAnEarlyEnd) {
  struct Case {
    const char* name;
    std::string backend;
    std::optional<std::string> error;
    bool recording;
    std::optional<std::string> event;
    bool incomplete;
  };
  // An error is reported even after the recording has stopped. An end without one is reported only
  // while is_recording is true. The transcript is marked incomplete just for the failed hosted
  // backend, not for deepgram with the same error.
  const Case cases[] = {
      {"failed", "deepgram", "x", false, "Transcription error: x", false},
      {"failed hosted", "ql_transcription", "x", false, "Transcription error: x", true},
      {"early end", "deepgram", std::nullopt, true, "Transcription stream ended unexpectedly", false},
      {"clean end", "deepgram", std::nullopt, false, std::nullopt, false},
  };
  // Needed by the hosted case: without allowed credits the ladder would choose the on-device
  // engine, and the failing cloud loop would not be reached.
  credits.on("GET", std::string(cloud::kRecorderCreditsPath), ql::test::FakeReply::json(200, kAllowed));
  ASSERT_TRUE(registry->set_viewer("recording_1", "view-a", true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ql::test::LogCapture log;
    recorded.clear();
    loop_error = c.error;
    // A new outcome for each case, as a flag set by one would still be set in the next.
    auto result_outcome = std::make_shared<recording_core::LiveTranscriptionOutcome>();
    auto [mtx, mrx] = make_channel<audio::AudioBlock>(4);
    auto [stx, srx] = make_channel<audio::AudioBlock>(4);
    recording_core::LiveTranscriptionInputs task_in{.app = {*real.runtime, real.events, real.settings},
                                           .backend = c.backend,
                                           .session_id = "recording_1",
                                           .live_mic = std::move(mrx),
                                           .live_speaker = std::move(srx),
                                           .recording_dir = real.home.root() / "rec",
                                           .hosted_canonical_live = hosted.subscribe(),
                                           .outcome = result_outcome,
                                           .is_recording = std::make_shared<std::atomic<bool>>(c.recording)};
    // In the failing cases the senders stay open, so the task's end can come only from the error.
    if (!c.error) {  // the run ends with the audio; a failing loop ends it first
      mtx = {};
      stx = {};
    }
    auto task =
        spawn<void>(real.runtime->executor(), run_live_transcription_task(services(), std::move(task_in)));
    ASSERT_TRUE(pump_until([&] {
      advance(100ms);
      return task.is_finished();
    }));
    if (c.event)
      EXPECT_EQ(recorded.payloads_of("transcription-error"), std::vector<Json>{*c.event});
    else
      EXPECT_EQ(recorded.count("transcription-error"), 0u);
    // The failure flag goes with the event: set for both errors and the early end, clear for the
    // clean end.
    EXPECT_EQ(result_outcome->task_failed.load(), c.event.has_value());
    EXPECT_EQ(result_outcome->live_transcript_incomplete.load(), c.incomplete);
    if (c.error) EXPECT_EQ(log.lines_with("Failed to connect to transcription: x").size(), 1u);
  }
}

TEST(OnDeviceTranscriber, AnyInstalledModelOrAResolvingActiveOneMeansWhisper) {
  ql::test::RealApp real;
  auto manager = models::ModelManager::create(real.recorder_app);
  ASSERT_TRUE(manager);
  // The lookup is built anew for each question, so an answer kept from before a file was added
  // can't be what is returned. It gets no transcription services and has to manage without them.
  auto ask = [&] { return real.runtime->block_on(neighbour_calls(real.app, nullptr).load_on_device_transcriber()); };
  // The models folder has not been created by the test yet; that reads as no model, not as an
  // error.
  EXPECT_EQ(ask(), std::nullopt);
  std::filesystem::create_directories(manager->models_dir());
  std::ofstream(manager->models_dir() / "notes.txt") << "x";
  // A folder with some file in it is not enough; the file must look like a model.
  EXPECT_EQ(ask(), std::nullopt);
  std::ofstream(manager->models_dir() / "ggml-base.en.bin") << "x";
  // The file holds a single byte, so the answer rests on its name and not on whether the model
  // would load.
  EXPECT_EQ(ask(), "whisper");
}

}  // namespace
}  // namespace ql::recording_flows
