// The warm dictation commands as the front end calls them: the guard that
// keeps dictation away from a recording, and the dictation engine choice.

#include <gtest/gtest.h>

#include <limits>

#include "app/app_state.hpp"
#include "window/presenters.hpp"
#include "app/settings_values.hpp"
#include "dictation/arming_hold.hpp"
#include "dictation/engine_choice.hpp"
#include "llm/warm_runner.hpp"
#include "dictation/warm_mic_harness.hpp"
#include "dictation_fixture.hpp"
#include "support/log_capture.hpp"

namespace ql::dictation::test {
namespace {

class WarmDictationCommandTest : public DictationTest {
 protected:
  WarmDictationCommandTest() {
    app::manage_app_state(state, app::AppState(app, nullptr, app::AppSettings{}));
    shared = state.try_get<app::SharedAppState>();
  }
  void set_cells(std::optional<std::string> current, bool paused) {
    auto locked = shared->lock_blocking();
    locked->current_recording_id->set_blocking(std::move(current));
    locked->is_paused->set_blocking(paused);
  }
  // Stores `value` under `key`; null removes the key.
  void set_setting(const std::string& key, nlohmann::json value) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    if (value.is_null()) {
      (*store)->remove(key);
    } else {
      (*store)->set(key, std::move(value));
    }
    ASSERT_TRUE((*store)->save());
  }
  // The dictation's warm microphone on a default input that hears a steady 0.1.
  void use_steady_microphone(WarmMicHarness& mic) {
    mic.host->plug(platform::SimDevice{"mic", "Mic", true, false, {48000, 1, platform::SampleFormat::F32}, 10ms,
                                       [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.1); }});
    mic.host->set_default_input("mic");
    services->warm_mic = mic.mic;
  }
  std::shared_ptr<app::SharedAppState> shared;
};

const std::string kUnavailable =
    "Dictation is temporarily unavailable while recording changes. Try again in a moment.";
const std::string kBusy = "Dozovoza is busy. Try dictation again when recording has finished.";
// Past the guard there is no warm microphone in this fixture.
const std::string kPastTheGuard = "The instant microphone is not available";

TEST_F(WarmDictationCommandTest, TheGuardRefusesDuringARecordingOrASnippetOrAPausedStart) {
  struct Case {
    std::optional<std::string> current;
    bool paused;
    std::string reply;
  };
  const Case cases[] = {
      {std::nullopt, false, kPastTheGuard},
      {std::string("snippet_20260101_000000_000_0001"), false, kUnavailable},
      {std::nullopt, true, kUnavailable},
      // A recording that is paused is still a recording (the state machine
      // refuses below when it runs); its id alone does not refuse.
      {std::string("rec_1"), true, kPastTheGuard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current.value_or("none"));
    set_cells(c.current, c.paused);
    for (const char* command : {"warm_dictation_arm", "warm_dictation_prewarm"})
      EXPECT_EQ(call(command, {{"micDeviceId", nullptr}}), error(c.reply)) << command;
  }
}

TEST_F(WarmDictationCommandTest, ARecordingStateHeldPast500msAnswersBusy) {
  auto held = shared->lock_blocking();
  EXPECT_EQ(call("warm_dictation_arm", nlohmann::json::object(), 100ms), error(kBusy));
  EXPECT_EQ(call("warm_dictation_prewarm", {{"prime", true}}, 100ms), error(kBusy));
}

// The hot-key turned off gives the microphone back (no stream stays open
// for a dictation that cannot come); turned on, the microphone is primed at
// once, so the first press finds a stream that has delivered. A recording
// under way keeps it closed.
TEST_F(WarmDictationCommandTest, TurningTheHotKeyOffClosesTheMicrophoneAndTurningItOnPrimesIt) {
  WarmMicHarness mic(*runtime);
  use_steady_microphone(mic);

  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", true}}), ok("null"));
  mic.pump();
  ASSERT_TRUE(mic.owner);
  EXPECT_TRUE(mic.state().running);
  EXPECT_TRUE(mic.state().prime_deadline);
  mic.run_for(1600ms);
  EXPECT_FALSE(mic.state().running);
  EXPECT_EQ(mic.host->live_streams(), 1u);  // stopped, ready to start again

  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), ok("null"));
  mic.pump();
  EXPECT_FALSE(mic.owner);
  EXPECT_EQ(mic.host->live_streams(), 0u);

  set_cells(std::string("snippet_20260101_000000_000_0001"), false);
  EXPECT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", true}}), ok("null"));
  mic.pump();
  EXPECT_FALSE(mic.owner);
  EXPECT_EQ(mic.host->live_streams(), 0u);
  services->warm_mic.reset();
}

// The key-down primes the microphone and starts the clean-up's runner; the
// arm comes after the front end's own steps. The runner stands still from
// the prime until the arm has its answer, whatever the answer, so its
// model load and read-ahead take no processor from the arm's road; a prime
// no arm follows lets it go after kArmingHoldLimit.
TEST_F(WarmDictationCommandTest, TheCleanUpsRunnerStandsStillFromThePrimeUntilTheArmIsAnswered) {
  WarmMicHarness mic(*runtime);
  use_steady_microphone(mic);
  const llm::WarmLocalRunner& runner = *services->llm->warm_runner;
  // Calls `command` while the owner serves, as its thread would.
  auto serve = [&](const std::string& command, nlohmann::json payload) -> std::optional<platform::Reply> {
    auto rx = shell.invoke(command, platform::Payload(std::move(payload)), "dictation");
    for (int i = 0; i < 1000; ++i) {
      runtime->run_until_idle();
      mic.pump();
      if (auto reply = rx.try_recv()) return *reply;
    }
    return std::nullopt;
  };
  ASSERT_FALSE(runner.held_still());

  ASSERT_EQ(serve("warm_dictation_prewarm", {{"prime", true}}), ok("null"));
  EXPECT_TRUE(runner.held_still()) << "held from the key-down's prime";
  mic.run_for(600ms);  // the front end's steps before the arm
  EXPECT_TRUE(runner.held_still());
  ASSERT_EQ(serve("warm_dictation_arm", nlohmann::json::object()), ok("null"));
  EXPECT_TRUE(mic.mic->is_armed());
  EXPECT_FALSE(runner.held_still()) << "the arm has its answer: the runner goes on";
  ASSERT_EQ(serve("warm_dictation_cancel", nlohmann::json::object()), ok("null"));

  // An arm refused by the guard lets it go too.
  ASSERT_EQ(serve("warm_dictation_prewarm", {{"prime", true}}), ok("null"));
  set_cells(std::string("snippet_20260101_000000_000_0001"), false);
  EXPECT_EQ(serve("warm_dictation_arm", nlohmann::json::object()), error(kUnavailable));
  EXPECT_FALSE(runner.held_still());
  set_cells(std::nullopt, false);

  // A prime no arm follows.
  ASSERT_EQ(serve("warm_dictation_prewarm", {{"prime", true}}), ok("null"));
  runtime->advance(kArmingHoldLimit - 10ms);
  EXPECT_TRUE(runner.held_still());
  runtime->advance(20ms);
  EXPECT_FALSE(runner.held_still());
  services->warm_mic.reset();
}

TEST_F(WarmDictationCommandTest, CancelAndDisarmWithoutADictationDoNothing) {
  EXPECT_EQ(call("warm_dictation_cancel"), ok("null"));
  // The library is not open in this fixture: disarm needs it.
  auto reply = call("warm_dictation_disarm");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->success);
}

TEST_F(WarmDictationCommandTest, TheEngineChoiceIsStoredTrimmedAndAutoRemovesIt) {
  EXPECT_EQ(call("get_dictation_stt_backend"), ok(R"("auto")"));
  EXPECT_EQ(call("get_effective_dictation_stt_backend"), ok(R"("whisper")"));
  EXPECT_EQ(call("set_dictation_stt_backend", {{"backend", "  deepgram "}}), ok("null"));
  EXPECT_EQ(call("get_dictation_stt_backend"), ok(R"("deepgram")"));
  EXPECT_EQ(call("get_effective_dictation_stt_backend"), ok(R"("deepgram")"));
  EXPECT_EQ(call("set_dictation_stt_backend", {{"backend", "auto"}}), ok("null"));
  auto stored = app::read_settings_value(app.settings, "dictation_stt_backend");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);
  EXPECT_EQ(call("set_dictation_stt_backend", {{"backend", "Auto"}}), ok("null"));
  EXPECT_EQ(call("get_effective_dictation_stt_backend"), ok(R"("Auto")"));
}

TEST_F(WarmDictationCommandTest, TheStreamingProviderAndTheClipEngineComeFromTheChoice) {
  struct Case {
    nlohmann::json dictation;  // null: not stored
    nlohmann::json transcription;
    std::optional<DictationStreamProvider> stream;
    std::string clip;  // no Whisper model is installed here
    std::optional<std::string> log_line;
  };
  const DictationStreamProvider deepgram{DictationStreamProviderKind::Deepgram, std::nullopt};
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt, "whisper", std::nullopt},
      {"deepgram", nullptr, deepgram, "whisper",
       "explicit STT backend 'deepgram' has no local dictation path; using selected local fallback"},
      {nullptr, "deepgram", deepgram, "deepgram", std::nullopt},
      {"ql_transcription:gpt-4o-transcribe", nullptr,
       DictationStreamProvider{DictationStreamProviderKind::Quillory, "gpt-4o-transcribe"},
       "ql_transcription:gpt-4o-transcribe", std::nullopt},
      {"ql_transcription:other", nullptr, std::nullopt, "ql_transcription:other",
       "[dictation] unsupported Quillory transcription model other"},
      {"groq:whisper-large-v3", nullptr, std::nullopt, "groq:whisper-large-v3", std::nullopt},
      {"apple_speech", nullptr, DictationStreamProvider{DictationStreamProviderKind::AppleSpeech, std::nullopt},
       "apple_speech", std::nullopt},
      {nullptr, "", std::nullopt, "", std::nullopt},
      {7, nullptr, std::nullopt, "whisper", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictation.dump() + " / " + c.transcription.dump());
    set_setting("dictation_stt_backend", c.dictation);
    set_setting("transcription_backend", c.transcription);
    ::ql::test::LogCapture log;
    EXPECT_EQ(resolve_dictation_stt_backend(settings), c.stream);
    EXPECT_EQ(resolve_local_dictation_backend(*services), c.clip);
    if (c.log_line) EXPECT_TRUE(log.contains(*c.log_line));
  }
}

}  // namespace
}  // namespace ql::dictation::test

namespace ql::dictation::test {
namespace {

// The dictation bar's window commands on the simulated shell (a 1920 x 1080
// monitor at scale 2).
class DictationWindowTest : public DictationTest {
 protected:
  DictationWindowTest() { shell.set_monitors({platform::SimShell::monitor({0, 0}, {1920, 1080}, 2.0)}); }
  bool visible() { return shell.is_visible("dictation").value_or(false); }
};

TEST_F(DictationWindowTest, AMissingBarIsMadeShownAndPlacedBottomCentre) {
  platform::SimShell bare;
  bare.set_monitors({platform::SimShell::monitor({0, 0}, {1920, 1080}, 2.0)});
  ASSERT_TRUE(window::resize_dictation_window(bare, 400, 280));
  EXPECT_EQ(bare.is_visible("dictation"), Result<bool>(true));
  // 800 x 560 physical pixels, centred, 8 physical pixels above the bottom.
  EXPECT_EQ(bare.inner_size("dictation"), Result<platform::PhysicalSize>(platform::PhysicalSize{800, 560}));
  EXPECT_EQ(bare.outer_position("dictation"), Result<platform::PhysicalPosition>(platform::PhysicalPosition{560, 512}));
}

TEST_F(DictationWindowTest, TheCommandsShowHideToggleAndResizeWithoutShowingAHiddenBar) {
  ASSERT_EQ(call("hide_dictation_window"), ok("null"));
  EXPECT_FALSE(visible());
  EXPECT_EQ(call("resize_dictation_window", {{"width", 340}, {"height", 150}}), ok("null"));
  EXPECT_FALSE(visible()) << "a hidden bar is resized and moved, not shown";
  EXPECT_EQ(shell.inner_size("dictation"), Result<platform::PhysicalSize>(platform::PhysicalSize{680, 300}));
  EXPECT_EQ(shell.outer_position("dictation"), Result<platform::PhysicalPosition>(platform::PhysicalPosition{620, 772}));
  EXPECT_EQ(call("toggle_dictation_window"), ok("true"));
  EXPECT_TRUE(visible());
  EXPECT_EQ(call("toggle_dictation_window"), ok("false"));
  EXPECT_FALSE(visible());
  EXPECT_EQ(call("open_dictation_window"), ok("null"));
  EXPECT_TRUE(visible());
  EXPECT_FALSE(call("resize_dictation_window", {{"width", 340}})->success) << "height is required";
}

// A size no window can have is refused before the bar is made or moved,
// rather than made into some other size.
TEST_F(DictationWindowTest, SizesNoWindowCanHaveAreRefusedBeforeAnythingChanges) {
  platform::SimShell bare;
  bare.set_monitors({platform::SimShell::monitor({0, 0}, {1920, 1080}, 2.0)});
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][2] = {{2147483648.0, 150},
                             {340, 2147483648.0},
                             {std::numeric_limits<double>::quiet_NaN(), 150},
                             {340, inf},
                             {-inf, 150},
                             {0, 150},
                             {0.4, 150},
                             {-340, 150},
                             {32767.5, 150},
                             {1e300, 1e300}};
  for (const auto& c : cases) {
    auto resized = window::resize_dictation_window(bare, c[0], c[1]);
    ASSERT_FALSE(resized) << c[0] << " x " << c[1];
    EXPECT_TRUE(resized.error().message.ends_with("each side must be 1 to 32767 logical pixels"))
        << resized.error().message;
    EXPECT_FALSE(bare.has_window("dictation"));
  }
  EXPECT_EQ(window::resize_dictation_window(bare, 2147483648.0, 150).error().message,
            "Invalid dictation window size 2147483648x150: each side must be 1 to 32767 logical pixels");
  // The largest side there is still makes a bar, held to the monitor.
  ASSERT_TRUE(window::resize_dictation_window(bare, 32767.4, 0.5));
  EXPECT_EQ(bare.inner_size("dictation"), Result<platform::PhysicalSize>(platform::PhysicalSize{1920, 1}));
  // Through the command surface as well.
  EXPECT_FALSE(call("resize_dictation_window", {{"width", 2147483648.0}, {"height", 150}})->success);
}

}  // namespace
}  // namespace ql::dictation::test
