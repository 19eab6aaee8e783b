// Turns samples into text with a model file and a loaded model that the caller's functions supply.
// Both the one-shot path and the reusable pass pick the model first and then the language, because
// the language depends on what that model knows. The asynchronous entry wraps the blocking one and
// moves it off the caller's worker.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::local_whisper"
#include "transcription/local_whisper.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "platform/app_settings.hpp"
#include "transcription/server_protocol.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::transcription {

namespace fs = std::filesystem;

// Falls back to automatic detection when the settings cannot be opened, the value is missing or
// not a string, or it parses to no code; these cases are silent. A warning is logged only for a
// parsed code that the model does not know.
std::optional<std::string> whisper_language_for(SettingsStores& settings, const transcription::SpeechModel& model) {
  if (!model.multilingual()) return std::string("en");
  auto store = platform::open_app_settings_file(settings, "settings.json");
  if (!store) return std::nullopt;
  auto value = (*store)->get("transcription_language");
  if (!value || !value->is_string()) return std::nullopt;
  const std::string stored = value->get<std::string>();
  auto code = transcription::parse_transcription_language(stored);
  if (!code) return std::nullopt;
  if (model.knows_language(*code)) return code;
  QL_WARN("[whisper]", "Invalid transcription_language \"{}\", using auto-detect",
          std::string(text::trim_white_space(stored)));
  return std::nullopt;
}

namespace {

// The model and its language, as every transcription of this leg picks them.
Result<std::shared_ptr<transcription::SpeechModel>> chosen_model(const WhisperModelFile& file,
                                                                 const WhisperModelSource& models) {
  // An empty function would throw when called, so both are checked first and reported as ordinary
  // errors.
  if (!file) return fail(kNoWhisperModel);
  const fs::path path = QL_TRY(file());
  if (!models) return fail("No Whisper model cache is available");
  return models(path);
}

}  // namespace

Result<WhisperPass> open_whisper_pass(SettingsStores& settings, const WhisperModelFile& file,
                                      const WhisperModelSource& models) {
  WhisperPass pass;
  pass.model = QL_TRY(chosen_model(file, models));
  pass.language = whisper_language_for(settings, *pass.model);
  auto decoder = pass.model->create_decoder();
  if (!decoder) return fail(fmt::format("Failed to create Whisper state: {}", decoder.error().message));
  // The pass holds the model next to its decoder. Members are destroyed in reverse order of
  // declaration, so the decoder goes before the pass's hold on the model.
  pass.decoder = std::move(*decoder);
  return pass;
}

Result<std::string> prepare_whisper_engine_blocking(SettingsStores& settings, const WhisperModelFile& file,
                                                    std::span<const float> samples, const WhisperModelSource& models,
                                                    const transcription::SpeechRunHooks& hooks) {
  std::shared_ptr<transcription::SpeechModel> model = QL_TRY(chosen_model(file, models));
  auto language = whisper_language_for(settings, *model);
  return transcription::whisper_transcribe_samples(*model, samples, std::move(language), hooks);
}

Task<Result<std::string>> prepare_whisper_engine(Runtime& runtime, SettingsStores& settings, WhisperModelFile file,
                                                 std::span<const float> samples, WhisperModelSource models,
                                                 transcription::SpeechRunHooks hooks) {
  // The settings are captured by reference and the samples as a view, so both must outlive the
  // task; the two functions and the hooks are moved in.
  auto work = [&settings, file = std::move(file), samples, models = std::move(models),
               hooks = std::move(hooks)]() -> Result<std::string> {
    try {
      return prepare_whisper_engine_blocking(settings, file, samples, models, hooks);
    } catch (const std::exception& e) {
      // An exception from the model source, the engine or a hook becomes a failed result with its
      // text, so callers have one error path.
      return fail(e.what());
    }
  };
  co_return co_await run_blocking(runtime, std::move(work));
}

}  // namespace ql::transcription
