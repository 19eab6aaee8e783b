#pragma once
// A dictation that streams: the application on the manual runtime with a
// warm microphone on a simulated 16 kHz device (200 ms blocks, so one block
// is one audio message), Deepgram and the Quillory cloud as loopback fakes,
// and accounts that let both providers stream. Network work completes in
// real time, so the helpers pump the runtime (without moving its clock)
// until what they wait for has happened.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "dictation/dictation_stream.hpp"
#include "dictation/stream_settlement.hpp"
#include "dictation/warm_mic_harness.hpp"
#include "net/endpoint.hpp"
#include "support/dictation_services.hpp"
#include "support/log_capture.hpp"
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_deepgram.hpp"
#include "support/pump.hpp"
#include "support/real_app.hpp"
#include "support/signed_in.hpp"
#include "support/transcription_services.hpp"
#include "transcription/cloud_transcription_stream.hpp"
#include "transcription/deepgram_service.hpp"

namespace ql::dictation::test {

using namespace std::chrono_literals;

// Both providers ready: a Deepgram key is stored and the user is signed in
// with a workspace.
class ReadyAccounts final : public StreamProviderAccounts {
 public:
  Task<Result<void>> require_quillory_session() override { co_return Result<void>{}; }
  Task<Result<std::optional<std::string>>> stored_api_key(std::string_view) override {
    co_return key;
  }
  std::optional<std::string> key = "K";
};

inline const DictationStreamProvider kDeepgram{DictationStreamProviderKind::Deepgram, std::nullopt};
inline const DictationStreamProvider kAppleSpeech{DictationStreamProviderKind::AppleSpeech, std::nullopt};

class StreamTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  StreamTest() {
    log::set_debug_logging(true);
    deepgram_service->base_url = deepgram.base_url();
    deepgram_service->keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
    cloud_service->trust = fake_cloud.trust();
    speech->deepgram = deepgram_service;
    speech->cloud_speech = cloud_service;
    state.manage(speech);
    fake_cloud.accept_any_token();
    ql::test::sign_in(app, "token-1", "ws-1");
    state.manage<audio::WarmMic>(h.mic);
    services.accounts = accounts;
    services.warm_mic = h.mic;
    services.transcription = speech;
    h.host->plug(platform::SimDevice{"mic", "Mic", true, false, {16000, 1, platform::SampleFormat::F32}, 200ms,
                                     [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.25); }});
    h.host->set_default_input("mic");
  }
  ~StreamTest() override {
    // Sessions still open go while the application is there.
    cancel_dictation_stream(services);
    pump_for(20ms);
    state.clear();
  }

  // Runs the runtime and serves the warm microphone's queue (real time
  // passes, the clock does not) until `done`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return ql::test::pump_until([&] { h.pump(); }, done, limit);
  }
  void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
  }
  // Moves the clock by `d` in steps, letting network work settle after each.
  void advance(std::chrono::milliseconds d, std::chrono::milliseconds step = 10ms) {
    ql::test::advance_in_steps(*runtime, d, step, [&] { pump_for(2ms); });
  }

  // Arms the warm microphone (its owner builds and starts the unit).
  std::uint64_t arm() {
    if (!h.owner) EXPECT_TRUE(h.mic->spawn_warm_mic_owner());
    auto armed = spawn<Result<std::uint64_t>>(runtime->executor(), h.mic->wait_warm_mic_ready());
    EXPECT_TRUE(pump_until([&] { return armed.is_finished(); }));
    auto generation = runtime->block_on(armed.join());
    EXPECT_TRUE(generation) << generation.error().message;
    return generation.value_or(0);
  }
  // Arms, presets the placeholder as the arm command does, and runs the
  // start to its end.
  std::uint64_t start(const DictationStreamProvider& provider) {
    const auto generation = arm();
    preset_stream_start_failure(*services.streams, generation, provider);
    auto started = spawn<void>(runtime->executor(), start_warm_dictation_streaming(services, provider, generation));
    EXPECT_TRUE(pump_until([&] { return started.is_finished(); }));
    return generation;
  }
  std::optional<audio::WarmMicClip> disarm() {
    auto clip = spawn<std::optional<audio::WarmMicClip>>(runtime->executor(), h.mic->disarm_warm_mic());
    EXPECT_TRUE(pump_until([&] { return clip.is_finished(); }));
    return runtime->block_on(clip.join());
  }
  // Starts settling; the test moves the clock while it runs.
  JoinHandle<std::optional<DictationStreamOutcome>> settle(std::uint64_t generation) {
    return spawn<std::optional<DictationStreamOutcome>>(runtime->executor(),
                                                        settle_dictation_stream(services, generation));
  }
  std::optional<DictationStreamOutcome> outcome_of(JoinHandle<std::optional<DictationStreamOutcome>>& settling) {
    EXPECT_TRUE(pump_until([&] { return settling.is_finished(); }));
    return runtime->block_on(settling.join());
  }
  bool deepgram_has(const std::function<bool(const ql::test::DeepgramFakeConnection&)>& done, std::size_t index = 0) {
    return pump_until([&] { return deepgram.connection_count() > index && done(deepgram.connection(index)); });
  }
  std::size_t partials() const { return recorded.count(kDictationPartialEvent); }

  ::ql::test::LogCapture log;
  ql::test::FakeDeepgram deepgram;
  ql::test::FakeCloud fake_cloud;
  ql::test::FakeLiveTranscription& cloud = fake_cloud.live();
  std::shared_ptr<transcription::DeepgramService> deepgram_service = std::make_shared<transcription::DeepgramService>();
  std::shared_ptr<transcription::CloudSpeechService> cloud_service =
      std::make_shared<transcription::CloudSpeechService>();
  // The transcription services the streams reach the fakes through.
  std::shared_ptr<transcription::TranscriptionServices> speech =
      std::make_shared<transcription::TranscriptionServices>(ql::test::transcription_services(app));
  std::shared_ptr<ReadyAccounts> accounts = std::make_shared<ReadyAccounts>();
  EventRecorder recorded{events};
  WarmMicHarness h{*runtime};
  // Dictation's record over these parts: the harness's microphone, the
  // ready accounts and the transcription services (set in the constructor).
  DictationServices services = ::ql::test::dictation_services(app);
};

}  // namespace ql::dictation::test
