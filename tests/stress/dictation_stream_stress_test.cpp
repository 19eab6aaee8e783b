// The dictation streaming session on the real clock against the loopback
// Deepgram fake: each round arms the warm microphone, starts a stream and
// ends it by settlement or by a cancel racing it, while another thread
// publishes transcripts of this and of other streams. Every settlement must
// answer within its bounds and leave nothing active; the partial text must
// stay whole under concurrent updates.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/audio_devices.hpp"
#include "audio/warm_mic.hpp"
#include "core/nlohmann.hpp"
#include "dictation/dictation_stream.hpp"
#include "dictation/stream_settlement.hpp"
#include "platform/sim/sim_audio_host.hpp"
#include "stress_support.hpp"
#include "support/dictation_services.hpp"
#include "support/net/fake_deepgram.hpp"
#include "support/real_app.hpp"
#include "support/transcription_services.hpp"
#include "transcription/deepgram_messages.hpp"
#include "transcription/deepgram_service.hpp"
#include "transcription/dictation_stream_registry.hpp"

namespace ql::stress {
namespace {

using ql::test::FakeDeepgram;

class KeyedAccounts final : public dictation::StreamProviderAccounts {
 public:
  Task<Result<void>> require_quillory_session() override { co_return Result<void>{}; }
  Task<Result<std::optional<std::string>>> stored_api_key(std::string_view) override {
    co_return std::optional<std::string>("K");
  }
};

TEST(DictationStreamStress, StartsSettlementsCancelsAndTranscriptsRaceWithoutAHangOrALeftoverSession) {
  FakeDeepgram fake;
  fake.set_script(ql::test::FakeDeepgramScript{.on_finalize = {FakeDeepgram::results("the end", true)}});
  ql::test::RealApp real{RuntimeOptions{4, 2, nullptr}};
  auto& app = real.app;
  Runtime& rt = *real.runtime;
  auto service = std::make_shared<transcription::DeepgramService>();
  service->base_url = fake.base_url();
  service->keys = std::make_shared<transcription::FixedDeepgramKeys>("K");
  // The transcription record the program wires, with the loopback Deepgram
  // (the dictation record below holds it).
  real.state.manage(
      std::make_shared<transcription::TranscriptionServices>(ql::test::transcription_services(app, service)));
  auto host = std::make_shared<platform::SimAudioHost>(rt.clock(), rt.executor());
  host->plug(platform::SimDevice{"mic", "Mic", true, false, {16000, 1, platform::SampleFormat::F32},
                                 std::chrono::milliseconds(20),
                                 [](std::uint64_t, std::size_t n) { return std::vector<double>(n, 0.2); }});
  host->set_default_input("mic");
  auto devices = audio::make_audio_devices(host);
  auto mic = std::make_shared<audio::WarmMic>([devices] { return devices->host(); }, rt.clock_ptr());
  real.state.manage(mic);
  auto services = ql::test::dictation_services(app);
  services.accounts = std::make_shared<KeyedAccounts>();
  const dictation::DictationStreamProvider deepgram{dictation::DictationStreamProviderKind::Deepgram, std::nullopt};

  std::atomic<bool> done{false};
  std::thread talker([&] {
    for (int i = 0; !done; ++i) {
      transcription::TranscriptResult result;
      result.is_final = i % 4 == 0;
      result.text = fmt::format("word{}", i);
      if (auto connection = dictation::active_dictation_stream_connection(*services.streams))
        result.stream_id = dictation::dictation_stream_id(*connection) + (i % 3 == 0 ? 1 : 0);
      (void)real.events.emit(transcription::kDeepgramTranscriptEvent, transcription::transcript_result_payload(result));
      (void)transcription::forward_to_dictation_stream(result.stream_id.value_or(0), result.is_final, result.text);
      pause_thread_for(std::chrono::microseconds(300));
    }
  });

  std::minstd_rand random{7};
  int outcomes = 0;
  for (int round = 0; round < 25; ++round) {
    auto generation = rt.block_on(mic->wait_warm_mic_ready(), kHangLimit);
    ASSERT_TRUE(generation) << generation.error().message;
    dictation::preset_stream_start_failure(*services.streams, *generation, deepgram);
    auto start = spawn<void>(rt.executor(), dictation::start_warm_dictation_streaming(services, deepgram, *generation));
    pause_thread_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
    std::thread canceller;
    if (round % 3 == 2) canceller = std::thread([&] { dictation::cancel_dictation_stream(services); });
    (void)rt.block_on(mic->disarm_warm_mic(), kHangLimit);
    auto outcome = rt.block_on(dictation::settle_dictation_stream(services, *generation), kHangLimit);
    if (canceller.joinable()) canceller.join();
    rt.block_on(start.join(), kHangLimit);
    if (outcome) {
      ++outcomes;
      // A stream either succeeds with text or names why it fell back.
      EXPECT_TRUE(outcome->failure_code || !outcome->transcript.empty());
    }
    // A start that was still connecting finds the slot taken and ends.
    dictation::cancel_dictation_stream(services);
    EXPECT_FALSE(dictation::active_dictation_stream_connection(*services.streams));
  }
  done = true;
  talker.join();
  EXPECT_GT(outcomes, 0);
  mic->release_warm_mic();
}

TEST(DictationStreamStress, ConcurrentResultsKeepTheTextWhole) {
  ql::test::RealApp real{RuntimeOptions{2, 1, nullptr}};
  dictation::SharedDictationStreamState state;
  dictation::FinalResultNotification final_result;
  std::atomic<std::uint64_t> sent{0};
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        sent.fetch_add(1);
        dictation::update_dictation_partial(real.events, state, final_result, sent, i % 2 == 0,
                                            fmt::format("t{}w{}", t, i));
      }
    });
  }
  std::atomic<bool> writing{true};
  std::atomic<int> woken{0};
  std::thread waiter([&] {
    Clock& clock = real.runtime->clock();
    while (writing)
      if (real.runtime->block_on(final_result.wait_until(clock, clock.now() + std::chrono::milliseconds(20)), kHangLimit))
        ++woken;
  });
  for (auto& w : writers) w.join();
  writing = false;
  waiter.join();
  EXPECT_GT(woken.load(), 0);
  std::lock_guard lock(state.mutex);
  EXPECT_EQ(state.value.finals.size(), static_cast<std::size_t>(kThreads * kEach / 2));
  const std::string text = dictation::current_dictation_text(state.value);
  const auto words = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') + 1);
  EXPECT_EQ(words, state.value.finals.size() + (state.value.interim.empty() ? 0 : 1));
}

}  // namespace
}  // namespace ql::stress
