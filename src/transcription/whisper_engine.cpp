#define QL_LOG_TARGET "quillory_recorder_lib::transcription::whisper_rs"
#include "transcription/whisper_engine.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <fmt/format.h>
#include <whisper.h>

#include "core/processors.hpp"

#include "core/logger.hpp"
#include "core/text.hpp"
#include "ql_whisper_cpu.h"
#include "transcription/whisper_model_file.hpp"

namespace ql::transcription {

namespace {

// whisper.cpp and ggml write to standard error unless told otherwise: their
// lines go to the program's log instead, their chatter at debug level.
void whisper_log_line(ggml_log_level level, const char* text, void*) {
  if (!text) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  if (level == GGML_LOG_LEVEL_ERROR)
    QL_WARN("[whisper]", "{}", line);
  else
    QL_DEBUG("[whisper]", "{}", line);
}

void route_whisper_logs() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(&whisper_log_line, nullptr); });
}

struct ContextDeleter {
  void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
struct StateDeleter {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};

// What a running decode's callbacks reach.
struct RunControl {
  const SpeechRunHooks* hooks = nullptr;
  std::atomic<bool> cancelled{false};
  int last_percent = -1;
};

bool whisper_should_abort(void* data) {
  auto* run = static_cast<RunControl*>(data);
  if (run->cancelled.load(std::memory_order_relaxed)) return true;
  if (run->hooks->should_cancel && run->hooks->should_cancel()) {
    run->cancelled.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void whisper_progress(whisper_context*, whisper_state*, int percent, void* data) {
  auto* run = static_cast<RunControl*>(data);
  // whisper.cpp counts the last window's padding too and can pass 100.
  percent = std::min(percent, 100);
  if (percent <= run->last_percent) return;
  run->last_percent = percent;
  if (run->hooks->on_progress) run->hooks->on_progress(percent);
}

whisper_full_params full_params(const SpeechDecodeParams& p, const char* language, RunControl& run) {
  whisper_full_params w = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  w.greedy.best_of = p.best_of;
  w.n_threads = p.threads;
  w.language = language;
  w.translate = p.translate;
  w.no_timestamps = p.no_timestamps;
  w.single_segment = p.single_segment;
  w.print_special = p.print_special;
  w.print_progress = p.print_progress;
  w.print_realtime = p.print_realtime;
  w.print_timestamps = p.print_timestamps;
  w.token_timestamps = p.token_timestamps;
  w.split_on_word = true;
  w.detect_language = p.detect_language_only;
  w.suppress_blank = p.suppress_blank;
  w.suppress_nst = p.suppress_non_speech;
  w.temperature = p.temperature;
  w.temperature_inc = p.temperature_increment;
  w.audio_ctx = p.audio_context;
  w.n_max_text_ctx = p.max_text_context;
  w.abort_callback = &whisper_should_abort;
  w.abort_callback_user_data = &run;
  w.progress_callback = &whisper_progress;
  w.progress_callback_user_data = &run;
  return w;
}

class WhisperDecoder final : public SpeechDecoder {
 public:
  WhisperDecoder(std::shared_ptr<whisper_context> ctx, std::unique_ptr<whisper_state, StateDeleter> state)
      : ctx_(std::move(ctx)), state_(std::move(state)) {}

  using SpeechDecoder::transcribe;
  Result<SpeechTranscript> transcribe(std::span<const float> samples, const SpeechDecodeParams& params,
                                      const SpeechRunHooks& hooks) override {
    SpeechTranscript out;
    if (samples.empty()) return out;
    // whisper.cpp counts samples in an int (some 37 hours at 16 kHz).
    if (samples.size() > static_cast<std::size_t>(INT_MAX)) return fail("too much audio for one transcription");
    RunControl run;
    run.hooks = &hooks;
    const std::string language = params.language.value_or("");
    auto w = full_params(params, params.language ? language.c_str() : nullptr, run);
    // More positions than the model's window would read past its
    // positional embedding: such a model hears its whole window.
    if (w.audio_ctx >= whisper_model_n_audio_ctx(ctx_.get())) w.audio_ctx = 0;
    int rc = 0;
    try {
      rc = whisper_full_with_state(ctx_.get(), state_.get(), w, samples.data(), static_cast<int>(samples.size()));
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    if (run.cancelled.load()) return fail(kSpeechDecodeCancelled);
    if (rc != 0) return fail(fmt::format("whisper.cpp stopped with code {}", rc));
    const int n = whisper_full_n_segments_from_state(state_.get());
    // The last window's end is counted as a whole window: no span ends
    // after the audio.
    const auto audio_ms = static_cast<std::int64_t>(samples.size() * 1000 / 16000);
    for (int i = 0; i < n; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(state_.get(), i);
      out.segments.emplace_back(text ? text : "");
      // whisper.cpp counts time in hundredths of a second. Without
      // timestamps it decodes whole windows and a segment's start is not
      // computed (it reads a timestamp token that was never allowed): the
      // segment then starts where the one before it ended.
      std::int64_t start = whisper_full_get_segment_t0_from_state(state_.get(), i) * 10;
      const std::int64_t end = std::min(whisper_full_get_segment_t1_from_state(state_.get(), i) * 10, audio_ms);
      if (params.no_timestamps) start = out.spans.empty() ? 0 : out.spans.back().end_ms;
      out.spans.push_back({start, std::max(start, end)});
    }
    if (!params.language) {
      const int id = whisper_full_lang_id_from_state(state_.get());
      if (const char* code = id >= 0 ? whisper_lang_str(id) : nullptr) out.detected_language = code;
    }
    if (hooks.on_progress && run.last_percent < 100) hooks.on_progress(100);
    return out;
  }

 private:
  std::shared_ptr<whisper_context> ctx_;  // kept alive while the state lives
  std::unique_ptr<whisper_state, StateDeleter> state_;
};

class WhisperModel final : public SpeechModel {
 public:
  explicit WhisperModel(std::shared_ptr<whisper_context> ctx) : ctx_(std::move(ctx)) {}

  bool multilingual() const override { return whisper_is_multilingual(ctx_.get()) != 0; }
  bool knows_language(std::string_view code) const override {
    const std::string text(code);
    return !text.empty() && whisper_lang_id(text.c_str()) >= 0;
  }
  Result<void> warm_up() override {
    const std::vector<float> silence(16000, 0.0f);
    QL_TRY(whisper_transcribe_samples(*this, silence, std::nullopt));
    return {};
  }
  Result<std::unique_ptr<SpeechDecoder>> create_decoder() override {
    whisper_state* raw = nullptr;
    try {
      raw = whisper_init_state(ctx_.get());
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    if (!raw) return fail("whisper.cpp could not allocate an inference state");
    return std::unique_ptr<SpeechDecoder>(
        std::make_unique<WhisperDecoder>(ctx_, std::unique_ptr<whisper_state, StateDeleter>(raw)));
  }

 private:
  std::shared_ptr<whisper_context> ctx_;
};

}  // namespace

WhisperSpeechEngine::WhisperSpeechEngine() { route_whisper_logs(); }

Result<std::shared_ptr<SpeechModel>> WhisperSpeechEngine::load(const std::filesystem::path& model_file) {
  QL_TRY(inspect_whisper_model_file(model_file));
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* raw = nullptr;
  try {
    raw = whisper_init_from_file_with_params_no_state(model_file.c_str(), params);
  } catch (const std::exception& e) {
    return fail(fmt::format("whisper.cpp could not load the model: {}", e.what()));
  }
  if (!raw) return fail("whisper.cpp could not load the model");
  std::shared_ptr<whisper_context> ctx(raw, ContextDeleter{});
  return std::shared_ptr<SpeechModel>(std::make_shared<WhisperModel>(std::move(ctx)));
}

unsigned available_processors() { return usable_processors(); }

int whisper_thread_count(unsigned reported_processors) {
  if (reported_processors == 0) return 2;
  return static_cast<int>(std::min(reported_processors, 4u));
}

SpeechDecodeParams whisper_transcribe_params(std::optional<std::string> language) {
  SpeechDecodeParams p;
  p.threads = whisper_thread_count(available_processors());
  p.language = std::move(language);
  // Decoded with timestamps, a window is heard to its end; told to leave
  // them out, a small model stops early in a window and the rest of it is
  // lost (the tiny model lost three sentences in four that way).
  p.no_timestamps = false;
  return p;
}

namespace {

Result<JoinedTranscript> transcribe_joined_with(SpeechDecoder& decoder, std::span<const float> samples,
                                                const SpeechDecodeParams& params, const SpeechRunHooks& hooks) {
  if (samples.empty()) return JoinedTranscript{};
  auto result = decoder.transcribe(samples, params, hooks);
  if (!result) {
    if (result.error().message == kSpeechDecodeCancelled) return std::unexpected(result.error());
    return fail(fmt::format("Whisper inference failed: {}", result.error().message));
  }
  std::string joined;
  for (const auto& segment : result->segments) {
    if (!text::is_valid_utf8(segment)) return fail("Failed to get segment text: the text is not valid UTF-8");
    joined += segment;
    joined += ' ';
  }
  return JoinedTranscript{std::string(text::trim_white_space(joined)), std::move(result->detected_language)};
}

Result<std::string> transcribe_joined(SpeechModel& model, std::span<const float> samples,
                                      const SpeechDecodeParams& params, const SpeechRunHooks& hooks) {
  if (samples.empty()) return std::string();
  auto decoder = model.create_decoder();
  if (!decoder) return fail(fmt::format("Failed to create Whisper state: {}", decoder.error().message));
  auto joined = QL_TRY(transcribe_joined_with(**decoder, samples, params, hooks));
  return std::move(joined.text);
}

}  // namespace

Result<std::string> whisper_transcribe_samples(SpeechModel& model, std::span<const float> samples,
                                               std::optional<std::string> language, const SpeechRunHooks& hooks) {
  return transcribe_joined(model, samples, whisper_transcribe_params(std::move(language)), hooks);
}

SpeechDecodeParams whisper_recording_params(std::optional<std::string> language) {
  auto params = whisper_transcribe_params(std::move(language));
  params.single_segment = false;
  params.max_text_context = 0;
  return params;
}

Result<JoinedTranscript> whisper_transcribe_samples_with(SpeechDecoder& decoder, std::span<const float> samples,
                                                         std::optional<std::string> language,
                                                         const SpeechRunHooks& hooks) {
  return transcribe_joined_with(decoder, samples, whisper_recording_params(std::move(language)), hooks);
}

SpeechDecodeParams whisper_clip_params(const SpeechModel& model, std::optional<std::string> language) {
  if (!language && !model.multilingual()) language = "en";
  auto params = whisper_transcribe_params(std::move(language));
  params.single_segment = false;
  // A clip is one window, heard as free segments; without timestamps the
  // segments are not cut short at a timestamp the model places early.
  params.no_timestamps = true;
  return params;
}

Result<std::string> whisper_transcribe_clip_samples(SpeechModel& model, std::span<const float> samples,
                                                    std::optional<std::string> language) {
  return transcribe_joined(model, samples, whisper_clip_params(model, std::move(language)), {});
}

std::string whisper_cpu_variant() { return ql_whisper_cpu_variant(); }

}  // namespace ql::transcription
