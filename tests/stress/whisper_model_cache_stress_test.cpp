// The Whisper model cache raced from many threads: loads of two model files,
// hits, clears, and inferences on handles the cache has already let go.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "dictation/clip_transcription.hpp"
#include "stress_support.hpp"
#include "support/dictation_services.hpp"
#include "support/real_app.hpp"
#include "support/temp_dir.hpp"
#include "transcription/whisper_engine.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::stress {
namespace {

namespace fs = std::filesystem;

class WhisperModelCacheStress : public StressTest {};

// Six threads ask for model a or b, now and then clear the cache, and run an
// inference on every handle they got: every request succeeds, every handle
// stays usable after eviction, and the cache never holds more than one model
// once the threads are done.
TEST_F(WhisperModelCacheStress, LoadsHitsClearsAndEvictedHandlesFromManyThreads) {
  ql::test::TempDir dir;
  for (const char* name : {"a.bin", "b.bin"}) {
    std::ofstream(dir / name).flush();
    fs::resize_file(dir / name, 64);
  }
  auto engine = std::make_shared<transcription::ScriptedSpeechEngine>();
  transcription::WhisperModelCache cache(engine);
  constexpr int kThreads = 6;
  std::atomic<int> failures{0};
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        const std::vector<float> samples(160, 0.1f);
        for (int i = 0; i < kRounds / 10; ++i) {
          const auto path = dir / ((i + t) % 3 == 0 ? "b.bin" : "a.bin");
          auto model = cache.get_or_load(path);
          if (!model) {
            ++failures;
            continue;
          }
          if (i % 7 == t) cache.clear();
          auto text = transcription::whisper_transcribe_samples(**model, samples, std::nullopt);
          if (!text || *text != "hello") ++failures;
          (void)cache.size();
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(cache.size(), 1u);
}

// Callers that miss the same file together share one load: the first loads,
// the others wait for it (a dictation's load started ahead of its
// transcription), however their arrivals interleave.
TEST_F(WhisperModelCacheStress, CallersMissingTogetherShareOneLoad) {
  ql::test::TempDir dir;
  std::ofstream(dir / "a.bin").flush();
  struct CountingEngine final : transcription::SpeechEngine {
    Result<std::shared_ptr<transcription::SpeechModel>> load(const fs::path& file) override {
      ++loads;
      return scripted.load(file);
    }
    std::atomic<int> loads{0};
    transcription::ScriptedSpeechEngine scripted;
  };
  for (int round = 0; round < kRounds / 20; ++round) {
    auto engine = std::make_shared<CountingEngine>();
    transcription::WhisperModelCache cache(engine);
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<std::shared_ptr<transcription::SpeechModel>> got(kThreads);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          start.arrive_and_wait();
          got[t] = cache.get_or_load(dir / "a.bin").value_or(nullptr);
        });
    }
    ASSERT_EQ(engine->loads.load(), 1) << "round " << round;
    for (const auto& model : got) ASSERT_EQ(model, got[0]);
    ASSERT_TRUE(got[0]);
  }
}

// Dictation clips transcribed on the local leg from many tasks at once while
// another thread keeps clearing the process's cache: every clip gets its
// text.
TEST_F(WhisperModelCacheStress, ConcurrentClipsThroughTheProcessCacheWhileItIsCleared) {
  ql::test::RealApp real{RuntimeOptions{4, 4, nullptr}};
  const auto model = real.home.app_data() / "models" / "ggml-base.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model).flush();
  transcription::ScopedWhisperModelCache scoped{std::make_shared<transcription::WhisperModelCache>(
      std::make_shared<transcription::ScriptedSpeechEngine>())};
  std::atomic<bool> done{false};
  std::jthread clearer([&] {
    while (!done) {
      transcription::clear_whisper_cache();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  constexpr int kClips = 24;
  auto texts = real.runtime->block_on(
      [&]() -> Task<std::vector<std::string>> {
        std::vector<JoinHandle<Result<std::string>>> running;
        for (int i = 0; i < kClips; ++i)
          running.push_back(spawn(real.runtime->executor(), [&real]() -> Task<Result<std::string>> {
            co_return co_await dictation::transcribe_audio_file({}, test::dictation_services(real.app),
                                                                std::vector<float>(800, 0.1f), std::nullopt);
          }));
        std::vector<std::string> out;
        for (auto& h : running) {
          auto r = co_await h.join();
          out.push_back(r ? *r : "failed: " + r.error().message);
        }
        co_return out;
      },
      kHangLimit);
  done = true;
  EXPECT_EQ(texts, std::vector<std::string>(kClips, "hello"));
}

}  // namespace
}  // namespace ql::stress
