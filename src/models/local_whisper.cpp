// Turns samples into text with a local Whisper model, either in one call or through an opened pass
// whose decoder the caller drives. Both ways share the same choice of file and language, so equal
// settings give equal picks. The model is loaded before the language is chosen, because the
// language depends on what the model knows.
#define QL_LOG_TARGET "quillory_recorder_lib::models::local_whisper"
#include "models/local_whisper.hpp"

#include <fmt/format.h>

#include "app/settings_values.hpp"
#include "core/logger.hpp"
#include "json/text.hpp"
#include "models/model_manager.hpp"
#include "models/whisper_catalogue.hpp"
#include "transcription/server_protocol.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::models {

Result<fs::path> choose_whisper_model_file(const platform::AppHandle& app,
                                           const std::optional<fs::path>& explicit_file) {
  // An explicit file is returned unchecked; a wrong path shows only when the model is loaded.
  if (explicit_file) return *explicit_file;
  // A failure at any of these steps, such as no active model or a path that does not resolve, is
  // dropped and the general search below takes over.
  if (auto manager = ModelManager::create(app))
    if (auto active = manager->get_active_model())
      if (auto path = manager->resolve_model_path(*active)) return *path;
  if (auto found = find_whisper_model(app)) return *found;
  return fail(kNoWhisperModel);
}

// An empty answer means auto-detection. A model that is not multilingual gets "en" without the
// settings being read.
std::optional<std::string> whisper_language_for(platform::AppHandle& app, const transcription::SpeechModel& model) {
  if (!model.multilingual()) return std::string("en");
  auto store = app::open_app_settings_file(app, "settings.json");
  if (!store) return std::nullopt;
  auto value = (*store)->get("transcription_language");
  if (!value || !value->is_string()) return std::nullopt;
  const std::string stored = value->get<std::string>();
  auto code = transcription::parse_transcription_language(stored);
  // Text that does not parse to a code falls back silently; the warning below is for a parsed code
  // this model does not know.
  if (!code) return std::nullopt;
  if (model.knows_language(*code)) return code;
  QL_WARN("[whisper]", "Invalid transcription_language \"{}\", using auto-detect",
          std::string(json::trim_white_space(stored)));
  return std::nullopt;
}

namespace {

// The model and its language, as every transcription of this leg picks them.
Result<std::shared_ptr<transcription::SpeechModel>> chosen_model(platform::AppHandle& app,
                                                                 const std::optional<fs::path>& explicit_file,
                                                                 const WhisperModelSource& models) {
  // The file is chosen first, so when both a model and a cache are lacking, the missing model is
  // the error reported.
  const fs::path file = QL_TRY(choose_whisper_model_file(app, explicit_file));
  if (!models) return fail("No Whisper model cache is available");
  return models(file);
}

}  // namespace

Result<WhisperPass> open_whisper_pass(platform::AppHandle& app, const std::optional<fs::path>& explicit_file,
                                      const WhisperModelSource& models) {
  WhisperPass pass;
  pass.model = QL_TRY(chosen_model(app, explicit_file, models));
  pass.language = whisper_language_for(app, *pass.model);
  auto decoder = pass.model->create_decoder();
  if (!decoder) return fail(fmt::format("Failed to create Whisper state: {}", decoder.error().message));
  // The pass keeps the model beside the decoder made from it.
  pass.decoder = std::move(*decoder);
  return pass;
}

// Loads and transcribes on the calling thread; prepare_whisper_engine is the form for coroutines.
Result<std::string> prepare_whisper_engine_blocking(platform::AppHandle& app,
                                                    const std::optional<fs::path>& explicit_file,
                                                    std::span<const float> samples, const WhisperModelSource& models,
                                                    const transcription::SpeechRunHooks& hooks) {
  std::shared_ptr<transcription::SpeechModel> model = QL_TRY(chosen_model(app, explicit_file, models));
  auto language = whisper_language_for(app, *model);
  return transcription::whisper_transcribe_samples(*model, samples, std::move(language), hooks);
}

Task<Result<std::string>> prepare_whisper_engine(platform::AppHandle& app, std::optional<fs::path> explicit_file,
                                                 std::span<const float> samples, WhisperModelSource models,
                                                 transcription::SpeechRunHooks hooks) {
  // `app` is held by reference and `samples` is only a view, so the caller must keep both alive
  // until the task has finished; the other arguments are moved in.
  auto work = [&app, file = std::move(explicit_file), samples, models = std::move(models),
               hooks = std::move(hooks)]() -> Result<std::string> {
    // Turns a standard exception from loading or transcribing into an ordinary failure carrying
    // its text.
    try {
      return prepare_whisper_engine_blocking(app, file, samples, models, hooks);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  };
  co_return co_await run_blocking(app.runtime, std::move(work));
}

}  // namespace ql::models
