// The Whisper model cache raced from many threads: loads of two model files,
// hits, clears, and inferences on handles the cache has already let go.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "stress_support.hpp"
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

}  // namespace
}  // namespace ql::stress
