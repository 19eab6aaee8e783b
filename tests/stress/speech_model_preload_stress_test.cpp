// The dictation's speech model loaded ahead, raced: requests from several
// threads (the listener's start, the model commands) against a dictation
// asking the cache for the same model and the program's shut-down.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "dictation/speech_model_preload.hpp"
#include "stress_support.hpp"
#include "support/temp_dir.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::stress {
namespace {

namespace fs = std::filesystem;

class SpeechModelPreloadStress : public StressTest {};

struct CountingEngine final : transcription::SpeechEngine {
  Result<std::shared_ptr<transcription::SpeechModel>> load(const fs::path& file) override {
    ++loads;
    return scripted.load(file);
  }
  std::atomic<int> loads{0};
  transcription::ScriptedSpeechEngine scripted;
};

// Each round: two threads request the model ahead over and over, a third
// asks the cache for it as a dictation does, a fourth stops the preload
// part-way. The model is loaded once and handed to the dictation, stop()
// returns (the thread ended), and a request after it starts nothing.
TEST_F(SpeechModelPreloadStress, RequestsADictationAndTheStopRacedShareOneLoad) {
  ql::test::TempDir dir;
  const fs::path model = dir / "ggml-base.bin";
  std::ofstream(model).flush();
  for (int round = 0; round < kRounds / 20; ++round) {
    auto engine = std::make_shared<CountingEngine>();
    transcription::ScopedWhisperModelCache scoped{std::make_shared<transcription::WhisperModelCache>(engine)};
    std::atomic<int> preloads{0};
    const auto load = dictation::speech_model_preload_load(nullptr);
    dictation::SpeechModelPreload preload([&](const fs::path& file) {
      load(file);
      ++preloads;
    });
    std::shared_ptr<transcription::SpeechModel> dictated;
    std::latch start(4);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
          start.arrive_and_wait();
          for (int i = 0; i < 20; ++i) preload.request(model);
        });
      threads.emplace_back([&] {
        start.arrive_and_wait();
        dictated = transcription::get_or_load_whisper_model(model).value_or(nullptr);
      });
      threads.emplace_back([&, round] {
        start.arrive_and_wait();
        if (round % 2 == 0) std::this_thread::yield();
        preload.stop();
      });
    }
    const int after_stop = preloads.load();
    preload.request(model);
    preload.wait_idle();
    ASSERT_TRUE(dictated) << "round " << round;
    ASSERT_EQ(engine->loads.load(), 1) << "round " << round;
    ASSERT_EQ(preloads.load(), after_stop) << "round " << round;
  }
}

}  // namespace
}  // namespace ql::stress
