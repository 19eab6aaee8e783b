#define QL_LOG_TARGET "quillory_recorder_lib::dictation::transcript"
#include "dictation/clip_transcription.hpp"

#include <fmt/format.h>

#include "cloud/http_clients.hpp"
#include "core/logger.hpp"
#include "core/processors.hpp"
#include "core/text.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/snippet_cleaner_prewarm.hpp"
#include "db/text.hpp"
#include "llm/warm_runner.hpp"
#include "models/whisper_catalogue.hpp"
#include "providers/provider_services.hpp"
#include "providers/provider_transcription.hpp"
#include "transcription/cloud_file_transcription.hpp"
#include "transcription/transcript_data.hpp"
#include "transcription/whisper_engine.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation {

namespace {

Result<std::string> whisper_clip(const DictationServices& services, const std::vector<float>& samples) {
  auto model_file = models::find_whisper_model(services.recorder());
  if (!model_file) return fail(kNoDictationWhisperModel);
  auto model = transcription::get_or_load_whisper_model(*model_file);
  if (!model) return fail(fmt::format("failed to load Whisper model: {}", model.error().message));
  auto text = transcription::whisper_transcribe_clip_samples(**model, samples, std::nullopt);
  if (!text) return fail(fmt::format("whisper dictation transcription failed: {}", text.error().message));
  return std::move(*text);
}

Result<std::string> provider_text(cloud::CloudResult<std::string> result) {
  if (!result) return fail(result.error().debug_text());
  return std::move(*result);
}

}  // namespace

std::string clip_progress_id(const std::filesystem::path& audio_file) {
  auto name = audio_file.parent_path().filename().string();
  if (name.empty() || name == "/" || !ql::text::is_valid_utf8(name)) return kDictationProgressId;
  return name;
}

Task<Result<std::string>> transcribe_audio_file(DictationSttBackend backend, DictationServices services,
                                                std::vector<float> samples,
                                                std::optional<std::filesystem::path> audio_file) {
  switch (backend.engine) {
    case DictationSttEngine::Parakeet:
      co_return fail(kParakeetUnavailable);
    case DictationSttEngine::AppleSpeech:
      if (!audio_file) co_return fail("apple_speech requires an audio file");
      co_return fail(kAppleSpeechUnavailable);
    case DictationSttEngine::Quillory: {
      if (!audio_file) co_return fail("Quillory requires an audio file");
      const auto& speech = services.transcription;
      if (!speech) co_return fail("Quillory transcription is unavailable: no transcription services");
      auto transcript =
          co_await transcription::cloud_transcribe_file_bounded(*speech, clip_progress_id(*audio_file), *audio_file);
      if (!transcript) co_return std::unexpected(transcript.error());
      co_return transcription::joined_segment_text(*transcript);
    }
    case DictationSttEngine::Groq: {
      if (!audio_file) co_return fail("groq requires an audio file");
      providers::GroqTranscriptionOptions options;
      if (backend.model) options.model = *backend.model;
      co_return provider_text(co_await providers::groq_transcribe_file(*services.llm->providers, cloud::provider_http_client(),
                                                                       *audio_file, std::move(options)));
    }
    case DictationSttEngine::OpenAi: {
      if (!audio_file) co_return fail("openai requires an audio file");
      providers::OpenAiTranscriptionOptions options;
      if (backend.model) options.model = *backend.model;
      co_return provider_text(co_await providers::openai_transcribe_file(*services.llm->providers, cloud::provider_http_client(),
                                                                         *audio_file, std::move(options)));
    }
    case DictationSttEngine::Whisper:
      break;
  }
  // The speech step goes first: the speech model and the clean-up's runner
  // each take every core they are given, and a clip transcribed while the
  // arming still loads the runner or reads the clean-up's instructions into
  // it took 5 to 9 times as long on 2 cores. The kept runner is held still
  // until the clip is transcribed (the hold lives as long as the inference,
  // even when this caller stops waiting); the clean-up then waits for what
  // is left of the arming, or goes without it.
  auto hold = hold_cleanup_runner(services);
  try {
    co_return co_await run_blocking(services.runtime, [services, samples = std::move(samples), hold] {
      return whisper_clip(services, samples);
    });
  } catch (const std::exception& e) {
    co_return fail(fmt::format("whisper dictation transcription failed: {}", e.what()));
  }
}

std::shared_ptr<llm::WarmLocalRunner::Hold> hold_cleanup_runner(const DictationServices& services) {
  if (!services.llm || !services.llm->warm_runner) return nullptr;
  return std::make_shared<llm::WarmLocalRunner::Hold>(services.llm->warm_runner->hold_still());
}

void start_whisper_model_preload(const DictationServices& services) {
  auto model_file = models::find_whisper_model(services.recorder());
  if (!model_file) return;
  // Loading the speech model (and its warm-up inference) is the speech
  // step's own start: the clean-up's runner waits for it as for the clip.
  // On a small machine the warm-up is left out: the clip at key-up would
  // share both cores with its encoder pass (which cannot be stopped
  // half-way) and is no faster on a warmed model.
  const unsigned processors = services.llm ? services.llm->usable_processors() : usable_processors();
  const transcription::WhisperLoadOptions options{.warm_up = processors > kNoArmingWaitProcessors};
  spawn_detached(
      services.runtime.executor(),
      [&rt = services.runtime, file = *model_file, hold = hold_cleanup_runner(services), options]() -> Task<void> {
        auto loaded = co_await run_blocking(
            rt, [file, hold, options] { return transcription::get_or_load_whisper_model(file, options); });
        if (!loaded) QL_WARN("[dictation]", "Loading the Whisper model ahead failed: {}", loaded.error().message);
      },
      "whisper-model-preload");
}

}  // namespace ql::dictation
