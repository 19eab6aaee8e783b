// The process-wide Whisper model cache over the scripted engine (whisper.cpp
// itself for the damaged file): the engine counts loads and inferences, the
// log shows the warm-ups and evictions.

#include "transcription/whisper_model_cache.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "models_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::models::test {
namespace {

using transcription::SpeechEngine;
using transcription::SpeechModel;
using transcription::WhisperModelCache;

// The scripted engine for model files; whisper.cpp's own check for a file
// named "corrupt*".
class CountingEngine final : public SpeechEngine {
 public:
  explicit CountingEngine(transcription::ScriptedSpeechScript script = {}) : scripted(std::move(script)) {}
  Result<std::shared_ptr<SpeechModel>> load(const fs::path& file) override {
    ++loads;
    {
      std::unique_lock lock(gate_mutex);
      gate_changed.wait(lock, [&] { return !held; });
    }
    if (file.filename().string().starts_with("corrupt")) return real.load(file);
    return scripted.load(file);
  }
  // Inferences over one second of silence: the warm-ups.
  std::size_t warm_ups() const {
    std::size_t n = 0;
    for (const auto& call : scripted.calls()) n += call.samples == transcription::kWhisperWarmUpSamples;
    return n;
  }
  // While held, a load waits (a slow model file).
  void hold(bool on) {
    {
      std::lock_guard lock(gate_mutex);
      held = on;
    }
    gate_changed.notify_all();
  }
  std::atomic<int> loads{0};
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool held = false;
  transcription::ScriptedSpeechEngine scripted;
  transcription::WhisperSpeechEngine real;
};

class WhisperModelCacheTest : public ::testing::Test {
 protected:
  ql::test::TempDir dir;
  std::shared_ptr<CountingEngine> engine = std::make_shared<CountingEngine>();
  WhisperModelCache cache{engine};
  fs::path a = model_file("a.bin");
  fs::path b = model_file("b.bin");

  fs::path model_file(const std::string& name) {
    make_file(dir / name, 100);
    return dir / name;
  }

  // Whether `done` holds within five seconds of real time (another thread's
  // load reaching the engine, a caller starting to wait).
  static bool until(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }

  static std::string say(SpeechModel& model) {
    const std::vector<float> second(8000, 0.05f);
    auto text = transcription::whisper_transcribe_samples(model, second, std::string("en"));
    return text ? *text : "error: " + text.error().message;
  }
};

TEST_F(WhisperModelCacheTest, OneModelIsLoadedAndWarmedOnceThenServedFromTheCache) {
  ql::test::LogCapture log;
  auto first = cache.get_or_load(a);
  ASSERT_TRUE(first) << first.error().message;
  auto second = cache.get_or_load(a);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(engine->loads.load(), 1);
  EXPECT_EQ(engine->warm_ups(), 1u);
  EXPECT_EQ(log.lines_with("[whisper] warm-up inference complete in").size(), 1u);
  EXPECT_EQ(log.lines_with("Loading Whisper model").size(), 1u);
  // A file this small goes on loading after a warning.
  EXPECT_EQ(log.lines_with("Model file is very small (100 bytes) - it may be corrupted or incomplete").size(), 1u);
  EXPECT_EQ(say(**second), "hello");
}

TEST_F(WhisperModelCacheTest, AnotherModelEvictsTheFirstWhoseHolderKeepsUsingIt) {
  ql::test::LogCapture log;
  auto held_a = cache.get_or_load(a);
  ASSERT_TRUE(held_a);
  ASSERT_TRUE(cache.get_or_load(b));
  EXPECT_EQ(cache.keys(), std::vector<std::string>{b.string()});
  EXPECT_TRUE(log.contains("Evicting cached Whisper model to free memory: " + a.string()));
  EXPECT_EQ(say(**held_a), "hello");

  // Another spelling of b's path is another key: loaded again, b evicted.
  const auto spelled = dir.path() / "." / "b.bin";
  ASSERT_TRUE(cache.get_or_load(spelled));
  EXPECT_EQ(cache.keys(), std::vector<std::string>{spelled.string()});
  EXPECT_EQ(engine->loads.load(), 3);

  // After a clear the next request loads and warms up again.
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  ASSERT_TRUE(cache.get_or_load(spelled));
  EXPECT_EQ(engine->loads.load(), 4);
  EXPECT_EQ(engine->warm_ups(), 4u);
}

TEST_F(WhisperModelCacheTest, AFailedLoadReportsTheFileAndKeepsTheCachedModel) {
  ASSERT_TRUE(cache.get_or_load(a));
  const auto missing = dir / "missing.bin";
  auto gone = cache.get_or_load(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "Whisper model file not found at " + missing.string() +
                ". Please download the model in Settings → AI & Models. Error: No such file or directory");

  const auto corrupt = dir / "corrupt.bin";
  make_file(corrupt, 12345);
  auto bad = cache.get_or_load(corrupt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Failed to load Whisper model from " + corrupt.string() +
                                     " (file size: 12345 bytes). The model file may be corrupted. Try deleting it "
                                     "and re-downloading in Settings → AI & Models.");
  EXPECT_EQ(cache.keys(), std::vector<std::string>{a.string()});
  EXPECT_EQ(engine->loads.load(), 2);  // the missing file never reached the engine

  // A failed warm-up is only a warning: the model is handed out and kept.
  ql::test::LogCapture log;
  transcription::ScriptedSpeechScript failing;
  failing.reply = [](std::span<const float> s) -> std::string {
    return s.size() == transcription::kWhisperWarmUpSamples ? "\xff" : "ok";
  };
  auto cold = std::make_shared<WhisperModelCache>(std::make_shared<transcription::ScriptedSpeechEngine>(failing));
  auto model = cold->get_or_load(a);
  ASSERT_TRUE(model);
  EXPECT_EQ(say(**model), "ok");
  EXPECT_EQ(cold->size(), 1u);
  EXPECT_TRUE(log.contains("[whisper] warm-up inference failed (non-fatal): Failed to get segment text"));
}

TEST_F(WhisperModelCacheTest, TwoThreadsMissingTogetherBothGetAModelAndOneEntryStays) {
  std::vector<std::shared_ptr<SpeechModel>> got(2);
  {
    std::jthread t1([&] { got[0] = cache.get_or_load(a).value_or(nullptr); });
    std::jthread t2([&] { got[1] = cache.get_or_load(a).value_or(nullptr); });
  }
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(cache.keys(), std::vector<std::string>{a.string()});
  EXPECT_EQ(say(*got[0]), "hello");
  EXPECT_EQ(say(*got[1]), "hello");
}

// A dictation starts loading its model when the key goes down; the
// transcription after the key is released waits for that load instead of
// making a second one, and the load skips its warm-up for it: the waiting
// transcription is the model's first inference.
TEST_F(WhisperModelCacheTest, ACallerDuringALoadWaitsForItInsteadOfLoadingAgain) {
  ::ql::test::LogCapture log;
  engine->hold(true);
  std::shared_ptr<SpeechModel> ahead, after;
  std::jthread preload([&] { ahead = cache.get_or_load(a).value_or(nullptr); });
  ASSERT_TRUE(until([&] { return engine->loads.load() == 1; }));
  std::jthread transcription([&] { after = cache.get_or_load(a).value_or(nullptr); });
  ASSERT_TRUE(until([&] { return log.contains("Waiting for the Whisper model being loaded"); }));
  engine->hold(false);
  preload.join();
  transcription.join();
  EXPECT_EQ(engine->loads.load(), 1);
  EXPECT_EQ(engine->warm_ups(), 0u);
  EXPECT_TRUE(log.contains("[whisper] warm-up skipped: a transcription is waiting for the model"));
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead, after);

  // A failed load is every waiter's failure, and the next caller tries again.
  const fs::path missing = dir / "gone.bin";
  EXPECT_FALSE(cache.get_or_load(missing));
  EXPECT_EQ(engine->loads.load(), 1);
}

// A clear while a load is under way (a recording ends as a dictation's
// model loads ahead): the load still serves its caller, but a later caller
// loads afresh instead of joining it, and the cache keeps the later model.
TEST_F(WhisperModelCacheTest, ALoadUnderWayWhenTheCacheIsClearedIsNeitherKeptNorJoined) {
  engine->hold(true);
  std::shared_ptr<SpeechModel> before, after;
  std::jthread early([&] { before = cache.get_or_load(a).value_or(nullptr); });
  ASSERT_TRUE(until([&] { return engine->loads.load() == 1; }));
  cache.clear();
  std::jthread late([&] { after = cache.get_or_load(a).value_or(nullptr); });
  ASSERT_TRUE(until([&] { return engine->loads.load() == 2; })) << "the later caller joined the load from before the clear";
  engine->hold(false);
  early.join();
  late.join();
  ASSERT_TRUE(before);
  ASSERT_TRUE(after);
  EXPECT_NE(before, after);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.get_or_load(a).value_or(nullptr), after);
  EXPECT_EQ(engine->loads.load(), 2);
}

// A transcription that gets the model while its warm-up runs stops the
// warm-up: side by side, each would take the cores from the other.
TEST_F(WhisperModelCacheTest, ATranscriptionDuringTheWarmUpStopsIt) {
  ::ql::test::LogCapture log;
  transcription::ScriptedSpeechScript slow;
  slow.latency = std::chrono::seconds(60);
  auto slow_engine = std::make_shared<CountingEngine>(slow);
  WhisperModelCache slow_cache{slow_engine};
  std::shared_ptr<SpeechModel> ahead;
  std::jthread preload([&] { ahead = slow_cache.get_or_load(a).value_or(nullptr); });
  for (int i = 0; i < 5000 && slow_engine->scripted.calls().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(slow_engine->scripted.calls().size(), 1u) << "the warm-up never began";
  const auto clip = slow_cache.get_or_load(a);
  ASSERT_TRUE(clip);
  preload.join();  // long before the warm-up's minute
  EXPECT_EQ(ahead, *clip);
  EXPECT_TRUE(log.contains("[whisper] warm-up stopped: a transcription asked for the model"));
  EXPECT_FALSE(log.contains("warm-up inference failed"));

  // The program's end stops a warm-up the same way; the model stays cached.
  slow_cache.clear();
  std::jthread again([&] { ahead = slow_cache.get_or_load(a).value_or(nullptr); });
  for (int i = 0; i < 5000 && slow_engine->scripted.calls().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(slow_engine->scripted.calls().size(), 2u) << "the second warm-up never began";
  slow_cache.stop_warm_up();
  again.join();
  EXPECT_TRUE(ahead);
  EXPECT_EQ(slow_cache.size(), 1u);
}

// A caller that asks for no warm-up gets the model with nothing run on it.
TEST_F(WhisperModelCacheTest, ALoadAskedWithoutWarmUpRunsNone) {
  ASSERT_TRUE(cache.get_or_load(a, {.warm_up = false}));
  EXPECT_EQ(engine->loads.load(), 1);
  EXPECT_EQ(engine->warm_ups(), 0u);
  EXPECT_EQ(cache.keys(), std::vector<std::string>{a.string()});
}

TEST_F(WhisperModelCacheTest, TheProcessCacheCanBeReplacedForATest) {
  auto mine = std::make_shared<WhisperModelCache>(engine);
  {
    transcription::ScopedWhisperModelCache scoped(mine);
    ASSERT_TRUE(transcription::get_or_load_whisper_model(a));
    EXPECT_EQ(mine->size(), 1u);
    transcription::clear_whisper_cache();
    EXPECT_EQ(mine->size(), 0u);
  }
  EXPECT_NE(transcription::whisper_model_cache(), mine);
}

}  // namespace
}  // namespace ql::models::test
