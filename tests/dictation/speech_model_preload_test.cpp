// The dictation's speech model loaded ahead of the first dictation: when
// the hot-key's listener arms and when a command changes the model, over a
// scripted Whisper engine whose loads can be held (a slow model file).

#include "dictation/speech_model_preload.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/settings_values.hpp"
#include "dictation/clip_transcription.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/hotkey_settings.hpp"
#include "dictation/stt_backend.hpp"
#include "dictation_fixture.hpp"
#include "llm/llm_services.hpp"
#include "llm/warm_runner.hpp"
#include "support/log_capture.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation::test {
namespace {

namespace fs = std::filesystem;

// The scripted engine; a load waits while held, and notes how it ran.
class GatedEngine final : public transcription::SpeechEngine {
 public:
  Result<std::shared_ptr<transcription::SpeechModel>> load(const fs::path& file) override {
    nice_seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (on_load) on_load();
    ++loads;
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !held; });
    return scripted.load(file);
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex);
      held = on;
    }
    changed.notify_all();
  }
  // Inferences over one second of silence: the warm-ups.
  std::size_t warm_ups() const {
    std::size_t n = 0;
    for (const auto& call : scripted.calls()) n += call.samples == transcription::kWhisperWarmUpSamples;
    return n;
  }

  std::atomic<int> loads{0};
  std::atomic<int> nice_seen{0};
  std::function<void()> on_load;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  transcription::ScriptedSpeechEngine scripted;
};

class SpeechModelPreloadTest : public DictationTest {
 protected:
  SpeechModelPreloadTest() { llm()->processors = 2; }
  ~SpeechModelPreloadTest() override {
    engine->hold(false);
    if (services) services->speech_preload->stop();
  }

  std::shared_ptr<llm::LlmServices> llm() { return app.state.try_get<llm::LlmServices>(); }
  // A model file of the catalogue in the models folder.
  fs::path install(const std::string& name) {
    const fs::path path = home.app_data() / "models" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "model";
    return path;
  }
  // Arms the hot-key as the start-up does and waits for the load ahead.
  void arm() {
    start_hotkey_listener(*services);
    services->speech_preload->wait_idle();
  }
  std::vector<std::string> cached() const { return cache->keys(); }

  std::shared_ptr<GatedEngine> engine = std::make_shared<GatedEngine>();
  std::shared_ptr<transcription::WhisperModelCache> cache =
      std::make_shared<transcription::WhisperModelCache>(engine);
  transcription::ScopedWhisperModelCache scoped{cache};
};

TEST_F(SpeechModelPreloadTest, ArmingTheHotKeyLoadsTheModelBelowOtherWorkWithTheCleanUpHeldStill) {
  const fs::path model = install("ggml-base.bin");
  std::atomic<bool> runner_held{false};
  engine->on_load = [&] { runner_held = services->llm->warm_runner->held_still(); };
  arm();
  EXPECT_EQ(engine->loads.load(), 1);
  EXPECT_EQ(cached(), std::vector<std::string>{model.string()});
  EXPECT_EQ(engine->nice_seen.load(), kSpeechPreloadNice);
  EXPECT_TRUE(runner_held.load());
  EXPECT_FALSE(services->llm->warm_runner->held_still());  // let go once loaded
  // On 2 cores the one-second warm-up is left out; with more it runs.
  EXPECT_EQ(engine->warm_ups(), 0u);
  cache->clear();
  llm()->processors = 4;
  ASSERT_TRUE(preload_dictation_speech_model(*services));
  services->speech_preload->wait_idle();
  EXPECT_EQ(engine->loads.load(), 2);
  EXPECT_EQ(engine->warm_ups(), 1u);
}

TEST_F(SpeechModelPreloadTest, ADictationDuringTheLoadWaitsForThatLoadNotASecondOne) {
  install("ggml-base.bin");
  ::ql::test::LogCapture log;
  engine->hold(true);  // the model file reads slowly
  start_hotkey_listener(*services);
  ASSERT_TRUE(drive_until([&] { return engine->loads.load() == 1; }));
  // The key goes down and up while the load still runs: the clip waits for
  // it, and it ends only then.
  std::thread file_read([&] {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!log.contains("Waiting for the Whisper model being loaded") && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(1ms);
    engine->hold(false);
  });
  auto text = runtime->block_on(transcribe_audio_file(parse_dictation_stt_backend("whisper"), *services,
                                                      std::vector<float>(8000, 0.05f), std::nullopt));
  file_read.join();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "hello");
  services->speech_preload->wait_idle();
  EXPECT_EQ(engine->loads.load(), 1);
  EXPECT_EQ(engine->warm_ups(), 0u);
  EXPECT_EQ(cache->size(), 1u);
}

TEST_F(SpeechModelPreloadTest, NothingLoadsAheadWhenTheHotKeyWouldNotUseTheLocalModel) {
  struct Case {
    const char* why;
    bool model;
    bool hook;
    std::optional<bool> hotkey_enabled;
    std::optional<const char*> engine_choice;
  };
  const Case cases[] = {
      {"no model installed", false, true, std::nullopt, std::nullopt},
      {"no keyboard hook in this session", true, false, std::nullopt, std::nullopt},
      {"the hot-key switched off", true, true, false, std::nullopt},
      {"a provider streams the dictation", true, true, std::nullopt, "deepgram"},
      {"a cloud engine transcribes the clip", true, true, std::nullopt, "groq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    services.reset();
    state.clear();
    fs::remove_all(home.app_data() / "models");
    fs::remove(home.app_data() / "settings.json");
    if (c.model) install("ggml-base.bin");
    if (c.hotkey_enabled) ASSERT_TRUE(set_dictation_hotkey_enabled(app.settings, *c.hotkey_enabled));
    if (c.engine_choice)
      ASSERT_TRUE(app::write_settings_value(app.settings, "dictation_stt_backend", std::string(*c.engine_choice)));
    wire(c.hook ? desktop() : platform::DesktopInput{});
    start_hotkey_listener(*services);
    services->speech_preload->wait_idle();
    EXPECT_EQ(engine->loads.load(), 0);
    app::hotkey_listener_state().set_enabled(true);
  }
}

TEST_F(SpeechModelPreloadTest, ChoosingAnotherModelOrTurningTheHotKeyBackOnLoadsItAhead) {
  const fs::path small = install("ggml-small.bin");  // the one found first
  const fs::path base = install("ggml-base.bin");
  arm();
  ASSERT_EQ(cached(), std::vector<std::string>{small.string()});
  ASSERT_EQ(call("set_active_whisper_model", {{"fileName", "ggml-base.bin"}}), ok("null"));
  services->speech_preload->wait_idle();
  EXPECT_EQ(cached(), std::vector<std::string>{base.string()});
  EXPECT_EQ(engine->loads.load(), 2);

  // A recording's end empties the cache; the hot-key switched off and on
  // again arms it anew.
  cache->clear();
  ASSERT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", false}}), ok("null"));
  services->speech_preload->wait_idle();
  EXPECT_EQ(engine->loads.load(), 2);
  ASSERT_EQ(call("set_dictation_hotkey_enabled", {{"enabled", true}}), ok("null"));
  services->speech_preload->wait_idle();
  EXPECT_EQ(cached(), std::vector<std::string>{base.string()});
  EXPECT_EQ(engine->loads.load(), 3);
}

}  // namespace
}  // namespace ql::dictation::test
