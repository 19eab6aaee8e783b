// Turns one clip into text with at most two engine runs: the requested engine, then Whisper if the
// first fails or gives blank text. Both runs go through run_clip_engine, so engines set in the
// services record replace the fallback as well as the first choice. The label returned names the
// engine that produced the text.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::dictation_engine"
#include "dictation/clip_dispatch.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "dictation/clip_transcription.hpp"

namespace ql::dictation {

namespace {

// The record's engines (a test's), else the engines' own clip
// transcription.
Task<Result<std::string>> run_clip_engine(const DictationServices& services, const DictationSttBackend& engine,
                                          std::span<const float> samples, std::optional<std::filesystem::path> file) {
  if (auto engines = services.clip_engines)
    co_return co_await engines->transcribe(services, engine, samples, std::move(file));
  // Copies the samples, since transcribe_audio_file takes a vector of its own.
  co_return co_await transcribe_audio_file(engine, services, std::vector<float>(samples.begin(), samples.end()),
                                           std::move(file));
}

}  // namespace

std::string_view dictation_engine_label(const DictationSttBackend& engine) {
  switch (engine.engine) {
    case DictationSttEngine::Parakeet:
      return "parakeet";
    case DictationSttEngine::AppleSpeech:
      return "apple_speech";
    case DictationSttEngine::Quillory:
      return "ql_transcription";
    case DictationSttEngine::Groq:
      return "groq";
    case DictationSttEngine::OpenAi:
      return "openai";
    case DictationSttEngine::Whisper:
      break;
  }
  return "whisper";
}

Task<Result<std::string>> transcribe_dictation_with_whisper(DictationServices services,
                                                            std::span<const float> samples) {
  // run_clip_engine takes the engine by reference, and this one is a temporary: it lives only
  // until the full expression ends, so the task must be awaited here and not stored.
  co_return co_await run_clip_engine(services, DictationSttBackend{DictationSttEngine::Whisper, std::nullopt}, samples,
                                     std::nullopt);
}

Task<Result<ClipTranscript>> transcribe_dictation_clip(DictationServices services, std::span<const float> samples,
                                                       std::optional<std::filesystem::path> audio_file,
                                                       DictationSttBackend engine) {
  const std::string label(dictation_engine_label(engine));
  // The file is moved away here; the fallback passes none and works from the samples.
  auto primary = co_await run_clip_engine(services, engine, samples, std::move(audio_file));
  std::string error;
  if (primary) {
    if (!text::is_blank(*primary)) co_return ClipTranscript{std::move(*primary), label};
    error = fmt::format("{} produced no usable text", label);
  } else {
    error = primary.error().message;
  }
  // A blank text from a requested Whisper therefore ends as an error, with no second run.
  if (engine.engine == DictationSttEngine::Whisper) co_return fail(std::move(error));
  QL_WARN("[dictation]", "{} failed: {}; whisper fallback", label, error);
  auto fallback = co_await transcribe_dictation_with_whisper(services, samples);
  // The caller gets the fallback's error; the first engine's is only in the log.
  if (!fallback) co_return std::unexpected(std::move(fallback).error());
  // Not tested for blankness, so a silent clip can succeed with an empty text here.
  co_return ClipTranscript{std::move(*fallback), "whisper"};
}

}  // namespace ql::dictation
