/*
 * Checks how capture behaves over time, mostly on a manual clock so that long waits pass at once.
 * The first part feeds frame counts to the rate estimator and runs the resampler thread. The
 * recovery tests replace the capture session with a lambda and the sleep with one that moves the
 * clock, then compare the retries, the logged delays and the way the thread ends. The last part
 * covers system audio, the mute watcher and the choice of a microphone on the simulated host.
 * Where a worker thread runs, the test has to move the clock in step with it, as manual time does
 * not pass by itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "audio/capture_callbacks.hpp"
#include "audio/capture_recovery.hpp"
#include "audio/mic_resampler.hpp"
#include "device_test_support.hpp"
#include "support/log_capture.hpp"

namespace ql::audio {
namespace {

using namespace std::chrono_literals;
using platform::SimDevice;

// ---- rate estimator and resampler ----

// Feeds blocks every 10 ms delivering `rate` frames per second; returns
// every change reported, with the time it came.
std::vector<std::pair<Duration, MicRateChange>> feed_steady(MicRateEstimator& est, double rate, Duration length,
                                                            Instant& at, std::uint64_t& frames) {
  std::vector<std::pair<Duration, MicRateChange>> out;
  const Instant begin = at;
  // Carries the fraction between steps, which a rate such as 44150 would need (441.5 frames per 10
  // ms). `at` and `frames` are left advanced, so a further call continues the same stream.
  double exact = static_cast<double>(frames);
  for (Duration t{0}; t < length; t += 10ms) {
    at += 10ms;
    exact += rate / 100.0;
    frames = static_cast<std::uint64_t>(exact);
    // The estimator takes the running total of frames, not the size of the latest block.
    if (auto change = est.feed(at, frames)) out.emplace_back(at - begin, *change);
  }
  return out;
}

TEST(MicRateEstimatorTest, ProposesAStandardRateOnlyForAClearSteadyMismatch) {
  struct Case {
    const char* name;
    double delivered;
    std::optional<std::uint32_t> change;
  };
  // 2.5 % of 48000 is 1200, so 47000 (1000 off) still counts as the claimed rate, while 44100 is
  // 3900 off.
  const Case cases[] = {
      {"44100 claimed as 48000", 44100.0, 44100},
      {"47000 lies within 2.5 % of the claim", 47000.0, std::nullopt},
      {"30000 is near no standard rate", 30000.0, std::nullopt},
      {"16000 mono headset", 16000.0, 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MicRateEstimator est(48000);
    Instant at{};
    std::uint64_t frames = 0;
    // Twelve seconds leave about five after the change is due, so a repeated report of the same
    // rate would show in the size check.
    auto changes = feed_steady(est, c.delivered, 12s, at, frames);
    if (!c.change) {
      EXPECT_TRUE(changes.empty());
      continue;
    }
    ASSERT_EQ(changes.size(), 1u);
    // The flag is false while the estimator stays open to further changes; the next test sees it
    // true at the freeze.
    EXPECT_EQ(changes[0].second, (MicRateChange{*c.change, false}));
    // Three consistent measurements of a window of at least 6 s.
    EXPECT_GE(changes[0].first, 6s);
    EXPECT_LE(changes[0].first, 7s);
  }
}

TEST(MicRateEstimatorTest, PausesAndGapsRestartTheWindowAndTheFourthChangeFreezes) {
  MicRateEstimator est(48000);
  Instant at{};
  std::uint64_t frames = 0;
  // Five seconds are shorter than the 6 s window, so nothing can be reported yet.
  ASSERT_FALSE(feed_steady(est, 44100.0, 5s, at, frames).size());
  at += 400ms;  // a pause of more than 300 ms: the window starts again
  // Ten seconds of audio have been fed by the end of this call, so the lack of a change shows that
  // the pause discarded the first five.
  auto changes = feed_steady(est, 44100.0, 5s, at, frames);
  EXPECT_TRUE(changes.empty());
  // Now the window has run for up to 8 s since the pause, which is enough for the first change.
  changes = feed_steady(est, 44100.0, 3s, at, frames);
  ASSERT_EQ(changes.size(), 1u);

  // Back to the claim at once (a return counts at once), then away again
  // only after 30 s; the fourth change freezes at the claimed rate.
  changes = feed_steady(est, 48000.0, 12s, at, frames);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second.rate, 48000u);
  changes = feed_steady(est, 44100.0, 20s, at, frames);
  EXPECT_TRUE(changes.empty());  // within 30 s of the last change
  // Together with the 20 s before, this passes the 30 s hold, so the third change gets through.
  changes = feed_steady(est, 44100.0, 15s, at, frames);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second.rate, 44100u);
  // The return comes at most 15 + 12 = 27 s after the third change, so the 30 s hold does not
  // apply to going back to the claimed rate.
  changes = feed_steady(est, 48000.0, 12s, at, frames);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second, (MicRateChange{48000, true}));
  EXPECT_TRUE(est.frozen());
  // Forty seconds are longer than both the window and the hold, so it is the freeze that keeps
  // this quiet.
  EXPECT_TRUE(feed_steady(est, 44100.0, 40s, at, frames).empty());
}

TEST(MicResamplerTest, AMicrophoneDeliveringLessThanItClaimsIsResampledFromTheMeasuredRate) {
  ql::test::LogCapture log;
  ManualClock clock;
  auto [raw_tx, raw_rx] = make_channel<AudioBlock>(kMicChunkChannelCapacity);
  auto [mix_tx, mix_rx] = make_channel<CaptureAudioMessage>(0);
  auto frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(true);
  // The worker holds a pointer to `clock`, which has to outlive it; the join below sees to that.
  std::thread worker(run_mic_resampler, MicResamplerParams{48000, std::move(raw_rx), std::move(mix_tx), frames, stop,
                                                           running, &clock});
  std::vector<std::size_t> lengths;
  for (int i = 0; i < 800; ++i) {  // 8 s of 441-frame blocks
    clock.set_now(clock.now() + 10ms);
    // The clock and the count move before the block is sent, so that the worker finds both up to
    // date when the block arrives.
    frames->fetch_add(441);
    ASSERT_TRUE(raw_tx.try_send(AudioBlock(441, 0.1f)));
    // Waiting for each result keeps the worker in step with the manual clock. The deadline is in
    // real time because the manual clock stands still meanwhile.
    auto out = mix_rx.recv_blocking(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(out);
    lengths.push_back(std::get<AudioBlock>(*out).size());
  }
  // Dropping the sender closes the raw channel and so ends the worker; `stop` is not set here, so
  // joining first would block.
  raw_tx = {};
  worker.join();
  EXPECT_EQ(lengths.front(), 441u);  // claimed 48000: passed on unchanged
  EXPECT_EQ(lengths.back(), 480u);   // 441 at 44100 Hz is 10 ms at 48000 Hz
  // The factor is 48000 / 44100 = 1.088, logged as 1.09.
  EXPECT_TRUE(log.contains("[MIC-RATE] Mic delivers ~44100Hz but the stream claimed 48000Hz; resampling 44100 -> "
                           "48000 from here on (saved-file timeline would otherwise run 1.09x)"));
  EXPECT_TRUE(log.contains("[MIC-RESAMPLE] Resampler thread exiting"));
}

// ---- recovery loop ----

struct RecoveryTest : ::testing::Test, test::DeviceFixture {
  std::shared_ptr<AudioDevices> devices = make_audio_devices(host);
  SharedBool run = std::make_shared<std::atomic<bool>>(true);
  SharedBool stop = std::make_shared<std::atomic<bool>>(false);
  // Empty until the slot is signalled, which separates "not reported yet" from a reported failure.
  std::optional<Result<void>> start_result;
  std::shared_ptr<CaptureReadinessSlot> readiness =
      std::make_shared<CaptureReadinessSlot>([this](Result<void> r) { start_result = std::move(r); });
  std::vector<Duration> slept;
  int runs = 0;
  MicReinitRequest reinit;

  Instant now() const { return runtime->clock().now(); }
  void pass_time(Duration d) { runtime->manual_clock()->set_now(now() + d); }

  // Ties the fixture's flags, readiness slot and clock to the given session. The result refers
  // back to the fixture through `this` and `reinit`, so it must not outlive the test.
  CaptureRecoveryInputs inputs(std::function<CaptureRunOutcome(CaptureSessionParams)> run_session) {
    CaptureRecoveryInputs in;
    in.app.emplace(recorder_app);
    in.devices = devices;
    in.run = run;
    in.stop = stop;
    in.readiness = readiness;
    in.mic_reinit = &reinit;
    // Nothing blocks here: the wait is noted and the manual clock moves by the same amount, so a
    // budget of many seconds is spent at once.
    in.sleep = [this](Duration d) {
      slept.push_back(d);
      pass_time(d);
    };
    // Counted before the call, so a session that reads `runs` sees its own number, starting at 1.
    in.run_session = [this, run_session = std::move(run_session)](CaptureSessionParams p) {
      ++runs;
      return run_session(std::move(p));
    };
    return in;
  }
  std::string mic_status() { return devices->microphone().snapshot()["status"].get<std::string>(); }
};

TEST_F(RecoveryTest, AnAlwaysFailingDeviceBacksOffUntilTheDeadlineAndEndsUnavailable) {
  ql::test::LogCapture log;
  ASSERT_TRUE(readiness->signal({}));  // the recording has started
  auto result = rebuild_capture_in_session(inputs([this](CaptureSessionParams) -> CaptureRunOutcome {
    pass_time(300ms);  // opening the device takes a moment
    return fail("The requested device is no longer available.");
  }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Audio capture could not recover within its retry budget");
  std::vector<std::string> delays;
  for (const auto& line : log.lines_with("[AUDIO] Rebuilding capture in ")) {
    // The delay is the word after " in ", whose four characters are skipped.
    const auto from = line.find(" in ") + 4;
    delays.push_back(line.substr(from, line.find(' ', from) - from));
  }
  // Counted from the first failure, the six full waits take 15.5 s and the 300 ms runs after them
  // 1.8 s, together 17.3 s. The seventh wait is cut to the 2.7 s left of 20 s.
  EXPECT_EQ(delays, (std::vector<std::string>{"500ms", "1s", "2s", "4s", "4s", "4s", "2.7s"}));
  // The first run plus one after each of the seven waits; a last try is still made when the
  // shortened wait is over.
  EXPECT_EQ(runs, 8);
  EXPECT_EQ(log.lines_with("Capture rebuild failed; retaining session").size(), 8u);
  EXPECT_EQ(mic_status(), "unavailable");
  // A long wait is cut into slices of at most 100 ms, so that a stop set during it is noticed
  // soon.
  for (auto d : slept) EXPECT_LE(d, 100ms);
}

TEST_F(RecoveryTest, AFailureBeforeTheStartReportedFailsTheStartAtOnce) {
  ql::test::LogCapture log;
  // Readiness has not been signalled here, so the failure belongs to the start: it goes to the
  // slot and no retry follows.
  auto in = inputs([](CaptureSessionParams) -> CaptureRunOutcome { return fail("Unsupported mic sample format"); });
  auto capture_active = std::make_shared<std::atomic<bool>>(true);
  int finalisers = 0;
  run_capture_thread(std::move(in), capture_active, [&](std::string) { ++finalisers; });
  ASSERT_TRUE(start_result);
  ASSERT_FALSE(*start_result);
  EXPECT_EQ(start_result->error().message, "Unsupported mic sample format");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(slept.empty());
  EXPECT_FALSE(log.contains("retaining session"));
  EXPECT_TRUE(log.contains("Audio capture thread error: Unsupported mic sample format"));
  // The error has already reached the caller through the slot, so the finaliser for a failed
  // recording is left out.
  EXPECT_EQ(finalisers, 0);
}

TEST_F(RecoveryTest, AHealthyRunThatBreaksRebuildsAfter500msAndAStopEndsTheBackOffQuickly) {
  ql::test::LogCapture log;
  ASSERT_TRUE(readiness->signal({}));
  auto in = inputs([this](CaptureSessionParams) -> CaptureRunOutcome {
    pass_time(1s);
    // Three failures take the delay through 500 ms, 1 s and 2 s; the healthy fourth run sets it
    // back to 500 ms.
    if (runs < 4) return fail("driver reset");
    if (runs == 4) return CaptureRunSuccess{true, true};  // healthy, then a rebuild
    stop->store(true);                                     // the recording stops during the next wait
    return fail("driver reset");
  });
  auto capture_active = std::make_shared<std::atomic<bool>>(true);
  int finalisers = 0;
  run_capture_thread(std::move(in), capture_active, [&](std::string) { ++finalisers; });
  std::vector<std::string> delays;
  for (const auto& line : log.lines_with("[AUDIO] Rebuilding capture in "))
    delays.push_back(line.substr(line.find(" in ") + 4, line.find(" within") - line.find(" in ") - 4));
  // Five runs but four delays: the stop set in the fifth run ends the loop before another wait is
  // announced.
  EXPECT_EQ(delays, (std::vector<std::string>{"500ms", "1s", "2s", "500ms"}));
  EXPECT_EQ(runs, 5);
  // The recording was stopped on request, so the finaliser is not called although the last run
  // failed.
  EXPECT_EQ(finalisers, 0);
  EXPECT_EQ(mic_status(), "unavailable");
}

TEST_F(RecoveryTest, ASpentBudgetAfterTheStartRunsTheFailedCaptureFinaliserOnce) {
  ASSERT_TRUE(readiness->signal({}));
  auto capture_active = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::string> finalised;
  // This session takes no manual time, so the sleeps alone use up the budget.
  auto in = inputs([](CaptureSessionParams) -> CaptureRunOutcome { return fail("gone"); });
  run_capture_thread(std::move(in), capture_active, [&](std::string text) { finalised.push_back(text); });
  // The finaliser gets the message about the budget, not the "gone" of the last run.
  EXPECT_EQ(finalised, std::vector<std::string>{"Audio capture could not recover within its retry budget"});
  EXPECT_FALSE(capture_active->load());
}

TEST_F(RecoveryTest, AFailedCaptureClearsTheRunFlagBeforeItsChannelsIntoTheMixerClose) {
  // The mixer takes closed channels with the run flag still set for sources
  // that went away, and asks for a stop of its own: one failure would then
  // stop the recording twice.
  ASSERT_TRUE(readiness->signal({}));
  auto [mic_tx, mic_rx] = make_channel<CaptureAudioMessage>(0);
  auto [spk_tx, spk_rx] = make_channel<CaptureAudioMessage>(0);
  auto in = inputs([](CaptureSessionParams) -> CaptureRunOutcome { return fail("gone"); });
  // Moving the senders leaves none in the test, so the receivers can disconnect once the capture
  // side lets go of its own.
  in.mic_sender = std::move(mic_tx);
  in.speaker_sender = std::move(spk_tx);
  in.capture_system_audio = false;
  // Both start at the failing value, so a finaliser that is not called fails the test.
  bool open_when_finalised = false;
  bool run_when_finalised = true;
  // `run` is passed as the capture-active flag too, so it is what the thread clears. The finaliser
  // looks at the moment in between: the flag is down and the senders are still alive.
  run_capture_thread(std::move(in), run, [&](std::string) {
    open_when_finalised = !mic_rx.is_disconnected() && !spk_rx.is_disconnected();
    run_when_finalised = run->load();
  });
  EXPECT_TRUE(open_when_finalised);
  EXPECT_FALSE(run_when_finalised);
  EXPECT_TRUE(mic_rx.is_disconnected());
  EXPECT_TRUE(spk_rx.is_disconnected());
}

// ---- system audio ----

TEST_F(RecoveryTest, TwoSpeakerCaptureErrorsInARowEndSystemAudioForTheRecording) {
  ql::test::LogCapture log;
  host->plug(SimDevice{"spk-1", "Speakers", false, true});
  host->set_default_output("spk-1");
  host->fail_open_loopback("spk-1", "busy");
  EventRecorder recorder(events);
  auto [tx, rx] = make_channel<CaptureAudioMessage>(16);
  auto stats = std::make_shared<SystemAudioStats>();
  // Runs on the test thread and returns by itself after the second error, with both flags still
  // set. The sleep just notes its length.
  run_system_audio_capture(SystemAudioParams{&events, host, std::nullopt, stats,
                                             std::make_shared<std::atomic<bool>>(true), run, tx,
                                             [this](Duration d) { slept.push_back(d); }});
  EXPECT_EQ(stats->runs.load(), 2u);
  // One wait for two runs: the first error is retried after 1 s and the second is final.
  EXPECT_EQ(slept, std::vector<Duration>{1s});
  EXPECT_TRUE(log.contains("System audio capture error: Failed to initialize audio client: busy. Retrying once..."));
  EXPECT_TRUE(log.contains("System audio capture not available: Failed to initialize audio client: busy. Recording "
                           "will continue with microphone only."));
  // One event for two runs, and neither opened the device, so the event does not prove that audio
  // is flowing.
  EXPECT_EQ(recorder.payload_texts_of("system-audio-capture-started"),
            std::vector<std::string>{R"({"backend":"wasapi-loopback"})"});
}

TEST_F(RecoveryTest, SystemAudioThatLosesItsOutputSaysSoAndGoesOnFromTheOutputLeft) {
  host->plug(SimDevice{"spk-1", "Speakers", false, true});
  host->plug(SimDevice{"spk-2", "Headset", false, true});
  // The default differs from the chosen output, so opening spk-1 first shows that the name was
  // followed, and spk-2 later shows the fallback.
  host->set_default_output("spk-2");
  EventRecorder recorder(events);
  auto [tx, rx] = make_channel<CaptureAudioMessage>(16);
  auto stats = std::make_shared<SystemAudioStats>();
  auto alive = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> done{false};
  // The thread gets its own copy of the sender and moves it on, which is why the lambda is
  // mutable.
  std::thread worker([&, tx]() mutable {
    run_system_audio_capture(SystemAudioParams{&events, host, std::string("Speakers"), stats, alive, run, std::move(tx),
                                               clock_thread_sleep(*runtime)});
    done.store(true);
  });
  // Moves the manual clock while the worker waits on it.
  auto drive_until = [&](const std::function<bool()>& reached) {
    // Real time limits the loop, since manual time stands still when the worker is not waiting on
    // it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!reached() && std::chrono::steady_clock::now() < deadline) {
      // Advancing with no timer pending would move time past a worker that has yet to begin its
      // wait, so it gets a real millisecond instead.
      if (runtime->manual_clock()->pending() > 0) runtime->advance(10ms);
      else std::this_thread::sleep_for(1ms);
    }
    // Asked once more, so a condition met just as the deadline passes still counts.
    return reached();
  };
  // The stream has to be open before the device is unplugged, or there would be no running capture
  // to lose.
  ASSERT_TRUE(drive_until([&] { return host->open_loopbacks("spk-1") == 1; }));
  host->unplug("spk-1");
  // The chosen output is gone: the default one is what is left.
  ASSERT_TRUE(drive_until([&] { return host->open_loopbacks("spk-2") == 1; }));
  host->push_loopback_packet("spk-2", platform::LoopbackPacket{{0.5f, 0.5f}, 1, false});
  ASSERT_TRUE(drive_until([&] { return rx.size() > 0; }));
  alive->store(false);
  // The worker may be waiting on the manual clock when `alive` is cleared, so time is driven on
  // until it has finished; a join alone could block.
  ASSERT_TRUE(drive_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(stats->runs.load(), 2u);
  // The lost output is reported once, and the ordered end through `alive` adds no second event.
  EXPECT_EQ(recorder.payload_texts_of("audio-source-ended"),
            std::vector<std::string>{R"({"reason":"system-audio-stream-ended"})"});
}

TEST_F(RecoveryTest, TheMuteWatcherReportsAMutedOutputOnceAndItsReturn) {
  EventRecorder recorder(events);
  auto alive = std::make_shared<std::atomic<bool>>(true);
  host->plug(SimDevice{"spk-1", "Speakers", false, true});
  host->set_default_output("spk-1");
  host->set_output_mute_volume(platform::MuteVolume{true, 0.5f});
  Duration elapsed{0};
  // This sleep is the script of the test: it changes the output's state as the watcher's own waits
  // add up.
  auto sleep = [&](Duration d) {
    elapsed += d;
    if (elapsed >= 3s) host->set_output_mute_volume(platform::MuteVolume{false, 0.005f});  // still silent
    // Has to follow the line above: from 6 s on both conditions hold, and the later setting is the
    // one left for the watcher to read.
    if (elapsed >= 6s) host->set_output_mute_volume(platform::MuteVolume{false, 0.01f});   // audible
    // The watcher runs on the test thread, so clearing the flag from inside its sleep is what lets
    // the call return.
    if (elapsed >= 12s) alive->store(false);
  };
  watch_system_output_mute(events, host, run, alive, sleep);
  // The watcher reports changes of state, so the time spent muted, or unmuted at 0.005, adds no
  // further event.
  EXPECT_EQ(recorder.payload_texts_of("system-audio-muted"),
            std::vector<std::string>{R"({"muted":true,"volume":0.5})"});
  auto unmuted = recorder.payloads_of("system-audio-unmuted");
  ASSERT_EQ(unmuted.size(), 1u);  // exactly 0.01 counts as audible
  // 0.01f is not exactly 0.01 once widened to double, hence the tolerance.
  EXPECT_NEAR(unmuted[0]["volume"].get<double>(), 0.01, 1e-6);
}

TEST(CaptureSelectionTest, VirtualMeetingMicrophonesAreRecognisedByName) {
  // The Teams name is accepted with a number behind it, while a Zoom name with one is not.
  EXPECT_TRUE(is_virtual_meeting_microphone("Microsoft Teams Audio Device (2)"));
  EXPECT_TRUE(is_virtual_meeting_microphone("Zoom Audio Device"));
  EXPECT_TRUE(is_virtual_meeting_microphone("ZoomAudioDevice"));
  EXPECT_FALSE(is_virtual_meeting_microphone("Zoom Audio Device 2"));
  EXPECT_FALSE(is_virtual_meeting_microphone("Built-in Microphone"));
}

TEST_F(RecoveryTest, MicrophoneResolutionMatchesNamesExactlyAndTreatsSystemDefaultAsNone) {
  host->plug(SimDevice{"mic-1", "Desk Mic", true, false});
  host->set_default_input("mic-1");
  // The call gives the device when there is one and the message otherwise. This text is trimmed
  // and compared without regard to case, so it stands for the default input.
  EXPECT_EQ(mic_unavailable_message(*host, std::string("  SYSTEM-default ")).value().id, "mic-1");
  EXPECT_EQ(mic_unavailable_message(*host, std::string("Desk Mic")).value().id, "mic-1");
  // A device name is trimmed too, but its case has to match; the message quotes the trimmed text.
  EXPECT_EQ(mic_unavailable_message(*host, std::string(" desk mic ")).error().message,
            "Microphone 'desk mic' is unavailable. Reconnect it or choose another microphone in Dozovoza settings.");
  // mic-1 is still plugged in, yet without a default it is not taken as a substitute.
  host->set_default_input(std::nullopt);
  EXPECT_EQ(mic_unavailable_message(*host, std::nullopt).error().message,
            "The system default microphone is unavailable. Choose a microphone in Dozovoza settings.");
}

}  // namespace
}  // namespace ql::audio
