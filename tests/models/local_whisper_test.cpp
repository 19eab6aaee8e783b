/*
 * Checks which language, model file and text come out of prepare_whisper_engine for given
 * settings, files and samples. The prepare helper joins the catalogue's file choice to a model
 * source and blocks until the result is there. Three of the four tests use a scripted engine,
 * whose source notes each path it is asked to load, so files of a few bytes can pass for models.
 * The last test runs whisper.cpp on a generated model instead.
 */
#include "transcription/local_whisper.hpp"

#include <random>

#include "app/settings_values.hpp"
#include "models/whisper_catalogue.hpp"
#include "models/model_manager.hpp"
#include "models_fixture.hpp"
#include "support/log_capture.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::models::test {
namespace {

using transcription::ScriptedSpeechEngine;
using transcription::ScriptedSpeechScript;
using transcription::WhisperModelSource;

class PrepareWhisperEngineTest : public ModelsTest {
 protected:
  // Takes raw JSON, so a test can also store a value of the wrong type, such as 42.
  void set_language(nlohmann::json value) {
    auto store = app::open_app_settings_file(app, "settings.json");
    ASSERT_TRUE(store);
    (*store)->set("transcription_language", std::move(value));
  }

  // The model source of a scripted engine, recording which files it loaded.
  WhisperModelSource scripted(std::shared_ptr<ScriptedSpeechEngine> engine) {
    // The closure shares ownership of the engine but holds a bare pointer to the fixture, so it
    // must not outlive the test. The path is noted before the load, so a failed load would be
    // listed too.
    return [this, engine](const fs::path& p) {
      loaded.push_back(p);
      return engine->load(p);
    };
  }

  // The local leg's run on the file the catalogue chooses (`file` when given).
  Result<std::string> prepare(std::optional<fs::path> file, const std::vector<float>& samples, WhisperModelSource source) {
    // Blocking here keeps the caller's samples alive until the run is over.
    return runtime->block_on(transcription::prepare_whisper_engine(
        *runtime, settings, whisper_model_file_choice(recorder_app, std::move(file)), samples, std::move(source)));
  }

  // Grows over all prepare calls of one test, in call order.
  std::vector<fs::path> loaded;
  // One second of audio at 16 kHz. It must not be empty, since without samples no text is made.
  std::vector<float> second = std::vector<float>(16000, 0.1f);
};

TEST_F(PrepareWhisperEngineTest, TheLanguageFollowsTheModelAndTheSetting) {
  make_file(models_dir() / "ggml-base.bin", 10);
  struct Case {
    bool multilingual;
    std::optional<nlohmann::json> setting;
    std::optional<std::string> language;
    bool warned;
  };
  // A region is cut off, so "en-US" asks for "en". An absent, empty, "AUTO" or non-string setting
  // means auto-detection without a warning. A code the engine does not know also ends in
  // auto-detection, but is logged.
  const Case cases[] = {
      {false, nlohmann::json("de"), "en", false},  // English-only: the setting is not read
      {true, std::nullopt, std::nullopt, false},
      {true, nlohmann::json("AUTO"), std::nullopt, false},
      {true, nlohmann::json(""), std::nullopt, false},
      {true, nlohmann::json(42), std::nullopt, false},
      {true, nlohmann::json("en-US"), "en", false},
      {true, nlohmann::json(" pt_BR "), std::nullopt, true},  // the scripted engine knows no "pt"
      {true, nlohmann::json("de"), "de", false},
      {true, nlohmann::json("zz"), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting->dump() : "absent");
    // The settings file carries over between cases, so the absent case has to remove the key;
    // otherwise the second case would still see the first one's "de".
    if (c.setting) set_language(*c.setting);
    else if (auto store = app::open_app_settings_file(app, "settings.json")) (*store)->remove("transcription_language");
    // A new engine and a new log capture for each case keep calls and warnings from an earlier one
    // out of the checks.
    auto engine = std::make_shared<ScriptedSpeechEngine>(ScriptedSpeechScript{.multilingual = c.multilingual});
    ql::test::LogCapture log;
    auto text = prepare(std::nullopt, second, scripted(engine));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "hello");
    ASSERT_EQ(engine->calls().size(), 1u);
    EXPECT_EQ(engine->calls()[0].params.language, c.language);
    EXPECT_EQ(log.contains("[whisper] Invalid transcription_language"), c.warned);
  }
  set_language("zz");
  ql::test::LogCapture log;
  (void)prepare(std::nullopt, second, scripted(std::make_shared<ScriptedSpeechEngine>()));
  EXPECT_TRUE(log.contains("[whisper] Invalid transcription_language \"zz\", using auto-detect"));
}

TEST_F(PrepareWhisperEngineTest, TheFileIsTheCallersTheActiveOneOrTheSearchedOne) {
  make_file(models_dir() / "ggml-tiny.bin", 10);
  make_file(models_dir() / "ggml-small.bin", 10);
  auto engine = std::make_shared<ScriptedSpeechEngine>();
  // With nothing active the search decides, and it prefers small to tiny.
  ASSERT_TRUE(prepare(std::nullopt, second, scripted(engine)));
  ASSERT_TRUE(ModelManager::create(recorder_app)->set_active_model("ggml-tiny.bin"));
  ASSERT_TRUE(prepare(std::nullopt, second, scripted(engine)));
  // The manager accepts a name that has no file, which leaves a stale choice. The next run must
  // fall back to the search and load small again.
  ASSERT_TRUE(ModelManager::create(recorder_app)->set_active_model("gone.bin"));
  ASSERT_TRUE(prepare(std::nullopt, second, scripted(engine)));
  // This file is never created: a path given by the caller goes straight to the source, with no
  // check and no search.
  const fs::path explicit_file = home.root() / "mine.bin";
  ASSERT_TRUE(prepare(explicit_file, second, scripted(engine)));
  EXPECT_EQ(loaded, (std::vector<fs::path>{models_dir() / "ggml-small.bin", models_dir() / "ggml-tiny.bin",
                                           models_dir() / "ggml-small.bin", explicit_file}));
}

TEST_F(PrepareWhisperEngineTest, NoModelAnywhereAndTheSourcesErrorsComeBackUnchanged) {
  auto engine = std::make_shared<ScriptedSpeechEngine>();
  auto none = prepare(std::nullopt, second, scripted(engine));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No Whisper model available. Please download a model from Settings.");
  // Without a file to choose, the source is not called at all.
  EXPECT_TRUE(loaded.empty());

  make_file(models_dir() / "ggml-base.bin", 10);
  auto refusing = [](const fs::path& p) -> Result<std::shared_ptr<transcription::SpeechModel>> {
    return fail("Whisper model file not found at " + p.string() + ". Please download the model in Settings → AI & Models. Error: gone");
  };
  // The installed ggml-base.bin is not used in place of the caller's file when that one fails to
  // load.
  auto failed = prepare(home.root() / "missing.bin", second, refusing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Whisper model file not found at " + (home.root() / "missing.bin").string() +
                                        ". Please download the model in Settings → AI & Models. Error: gone");
  // Empty samples: the model is readied, no text is made.
  auto empty = prepare(std::nullopt, {}, scripted(engine));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  EXPECT_TRUE(engine->calls().empty());
}

TEST_F(PrepareWhisperEngineTest, WhisperCppTranscribesThroughTheInstalledModel) {
  make_whisper_model(models_dir() / "ggml-base.bin", {"retranscribed", "locally"});
  transcription::WhisperSpeechEngine engine;
  WhisperModelSource source = [&engine](const fs::path& p) { return engine.load(p); };
  std::mt19937 rng(3);
  std::normal_distribution<float> d(0.0f, 0.1f);
  // Forty seconds is longer than Whisper's 30-second window, so the audio is decoded in two passes
  // and the model's words appear twice in the text.
  std::vector<float> audio(16000 * 40);
  for (auto& x : audio) x = d(rng);
  // A fixed language spares the run from detecting one in pure noise.
  set_language("en");
  auto text = prepare(std::nullopt, audio, source);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "retranscribed locally  retranscribed locally");
}

}  // namespace
}  // namespace ql::models::test
