#pragma once
// Local Whisper transcription of a buffer of samples: the model file the
// caller's model catalogue chooses, the loaded model (from the caller's
// model cache), which language, then whisper_transcribe_samples.
// Re-transcription calls prepare_whisper_engine for whole recordings and
// for chunks. Which file is the models' choice (models/whisper_catalogue.hpp
// supplies it), so nothing here knows the catalogue.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::transcription {

inline constexpr const char* kNoWhisperModel = "No Whisper model available. Please download a model from Settings.";

// The loaded model of a file path: the process-wide Whisper model cache's
// lookup (it loads and warms up on a miss, and its error texts reach the
// caller unchanged). Blocking; called on a blocking thread.
using WhisperModelSource =
    std::function<Result<std::shared_ptr<transcription::SpeechModel>>(const std::filesystem::path&)>;

// The model file a transcription uses, as the model catalogue chooses it
// (models::whisper_model_file_choice); its error texts reach the caller
// unchanged. Blocking; called on a blocking thread. An empty one is no
// model: kNoWhisperModel.
using WhisperModelFile = std::function<Result<std::filesystem::path>()>;

// The language for `model`: "en" for an English-only model (the setting is
// not read); for a multilingual one the `transcription_language` setting's
// code when whisper.cpp knows it, else none (automatic detection), logging
// "[whisper] Invalid transcription_language \"{}\", using auto-detect" for
// a code it does not know.
std::optional<std::string> whisper_language_for(SettingsStores& settings, const transcription::SpeechModel& model);

// prepare_whisper_engine: the model file from `file`, the loaded model from
// `models`, the language, then whisper_transcribe_samples with `hooks`. The
// work runs on the blocking pool; the caller's task waits without holding a
// worker (of `runtime`). `samples` must stay alive until the task ends (it is
// not copied).
Task<Result<std::string>> prepare_whisper_engine(Runtime& runtime, SettingsStores& settings, WhisperModelFile file,
                                                 std::span<const float> samples, WhisperModelSource models,
                                                 transcription::SpeechRunHooks hooks = {});

// One inference state on the model a long transcription uses, with the
// language chosen for it, as prepare_whisper_engine chooses both: a
// re-transcription runs every window of a recording on it, where one state
// per window would allocate and free the state's buffers each time.
struct WhisperPass {
  std::shared_ptr<transcription::SpeechModel> model;
  std::unique_ptr<transcription::SpeechDecoder> decoder;
  std::optional<std::string> language;
};
// Blocking (it may load the model). Errors: prepare_whisper_engine's, and
// "Failed to create Whisper state: {}".
Result<WhisperPass> open_whisper_pass(SettingsStores& settings, const WhisperModelFile& file,
                                      const WhisperModelSource& models);

// The same, run on the calling thread.
Result<std::string> prepare_whisper_engine_blocking(SettingsStores& settings, const WhisperModelFile& file,
                                                    std::span<const float> samples, const WhisperModelSource& models,
                                                    const transcription::SpeechRunHooks& hooks = {});

}  // namespace ql::transcription
