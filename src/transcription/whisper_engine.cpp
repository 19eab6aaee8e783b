#define QL_LOG_TARGET "quillory_recorder_lib::transcription::whisper_rs"
#include "transcription/whisper_engine.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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
#include "transcription/speech_gate.hpp"
#include "transcription/whisper_windows.hpp"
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
  // A pass the program ends after its window (a repeating window heard
  // again) is told so as an error; it is no fault.
  if (level == GGML_LOG_LEVEL_ERROR && line.find("encoder_begin_callback returned false") == std::string_view::npos)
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
  // The part of the samples the running pass hears, as fractions of them:
  // its percent is reported as a percent of the whole.
  double pass_start = 0;
  double pass_share = 1;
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
  percent = std::min(static_cast<int>(100 * run->pass_start + run->pass_share * std::min(percent, 100)), 100);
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

// What one whisper.cpp pass over a recording reports while it runs: whether
// a segment of the window it heard repeated what was heard before it.
struct PassWatch {
  std::vector<SegmentWords> recent;  // the last segments' words, newest last
  bool check_repeats = false;
  bool repeated = false;
};

// A pass hears one window that says something: it goes on through windows
// whisper.cpp found nothing in (seeking as whisper.cpp does, to where their
// decoder placed a timestamp) and ends where the next window would begin.
bool begin_window(whisper_context*, whisper_state* state, void*) {
  return whisper_full_n_segments_from_state(state) == 0;
}

void watch_segments(whisper_context*, whisper_state* state, int n_new, void* data) {
  auto* watch = static_cast<PassWatch*>(data);
  const int n = whisper_full_n_segments_from_state(state);
  for (int i = std::max(0, n - n_new); i < n; ++i) {
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    auto words = comparable_words(text ? text : "");
    if (words.empty()) continue;
    if (watch->check_repeats && repeats_recent(words, watch->recent)) watch->repeated = true;
    watch->recent.push_back(std::move(words));
    if (watch->recent.size() > kRepeatLookBack) watch->recent.erase(watch->recent.begin());
  }
}

// A silence this long at the recording's end is its closing silence, which
// is not heard (a window of silence makes the decoder say something of its
// own).
constexpr std::int64_t kClosingSilenceMs = 1000;
// No text is carried into the recording's last 5 s (whisper.cpp's own rule
// within a pass: a short window with a long prompt tends to repeat it).
constexpr int kShortLastWindowFrames = 500;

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
    try {
      if (params.rehear_repeating_windows && params.max_text_context > 0 && !params.no_timestamps &&
          !params.single_segment)
        QL_TRY(run_rehearing(samples, params, w, run, out));
      else
        QL_TRY(run_whole(samples, params, w, run, out));
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    if (hooks.on_progress && run.last_percent < 100) hooks.on_progress(100);
    return out;
  }

 private:
  Result<void> check_run(int rc, const RunControl& run) {
    if (run.cancelled.load()) return fail(kSpeechDecodeCancelled);
    if (rc != 0) return fail(fmt::format("whisper.cpp stopped with code {}", rc));
    return {};
  }

  std::optional<std::string> detected_language() {
    const int id = whisper_full_lang_id_from_state(state_.get());
    if (const char* code = id >= 0 ? whisper_lang_str(id) : nullptr) return std::string(code);
    return std::nullopt;
  }

  // Segment i of the last pass: its text, and its span in milliseconds
  // (whisper.cpp counts hundredths of a second) within the audio.
  void take_segment(int i, std::int64_t audio_ms, bool no_timestamps, SpeechTranscript& out) {
    const char* text = whisper_full_get_segment_text_from_state(state_.get(), i);
    out.segments.emplace_back(text ? text : "");
    // Without timestamps whisper.cpp decodes whole windows and a segment's
    // start is not computed (it reads a timestamp token that was never
    // allowed): the segment then starts where the one before it ended.
    std::int64_t start = whisper_full_get_segment_t0_from_state(state_.get(), i) * 10;
    // The last window's end is counted as a whole window: no span ends
    // after the audio.
    const std::int64_t end = std::min(whisper_full_get_segment_t1_from_state(state_.get(), i) * 10, audio_ms);
    if (no_timestamps) start = out.spans.empty() ? 0 : out.spans.back().end_ms;
    out.spans.push_back({start, std::max(start, end)});
  }

  // One whisper.cpp call over all samples.
  Result<void> run_whole(std::span<const float> samples, const SpeechDecodeParams& params, whisper_full_params w,
                         RunControl& run, SpeechTranscript& out) {
    const int rc =
        whisper_full_with_state(ctx_.get(), state_.get(), w, samples.data(), static_cast<int>(samples.size()));
    QL_TRY(check_run(rc, run));
    const int n = whisper_full_n_segments_from_state(state_.get());
    const auto audio_ms = static_cast<std::int64_t>(samples.size() * 1000 / 16000);
    for (int i = 0; i < n; ++i) take_segment(i, audio_ms, params.no_timestamps, out);
    if (!params.language) out.detected_language = detected_language();
    return {};
  }

  // What one pass from a window's start heard: the segments of the first
  // window that said something (the pass goes on through windows that say
  // nothing), in 10 ms frames of the recording.
  struct PassHeard {
    std::vector<WindowSegment> segments;
    bool repeated = false;  // a segment said again what was heard before it
  };

  Result<PassHeard> hear_pass(int from, bool carry, int frames, const SpeechDecodeParams& params,
                              const std::optional<std::string>& language, const std::vector<SegmentWords>& heard_words,
                              whisper_full_params& w, RunControl& run, PassWatch& watch) {
    watch = PassWatch{};
    const auto back = heard_words.size() - std::min(heard_words.size(), kRepeatLookBack);
    watch.recent.assign(heard_words.begin() + static_cast<std::ptrdiff_t>(back), heard_words.end());
    watch.check_repeats = carry;
    w.offset_ms = from * 10;
    w.duration_ms = 0;
    w.n_max_text_ctx = carry ? params.max_text_context : 0;
    w.no_context = !carry;
    w.language = language ? language->c_str() : nullptr;
    run.pass_start = static_cast<double>(from) / frames;
    run.pass_share = static_cast<double>(frames - from) / frames;
    // No samples: the pass reads the spectrogram already computed.
    QL_TRY(check_run(whisper_full_with_state(ctx_.get(), state_.get(), w, nullptr, 0), run));
    PassHeard heard;
    heard.repeated = watch.repeated;
    const int n = whisper_full_n_segments_from_state(state_.get());
    for (int i = 0; i < n; ++i) {
      const char* text = whisper_full_get_segment_text_from_state(state_.get(), i);
      heard.segments.push_back({text ? text : "", whisper_full_get_segment_t0_from_state(state_.get(), i),
                                whisper_full_get_segment_t1_from_state(state_.get(), i)});
    }
    return heard;
  }

  static WindowHearing hearing_of(const PassHeard& heard, int from) {
    WindowHearing h{{}, from};
    for (const auto& s : heard.segments) {
      auto words = comparable_words(s.text);
      h.words.insert(h.words.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
      h.heard_to = std::max(h.heard_to, s.end_frame);
    }
    return h;
  }

  // The recording with its text carried from window to window: one
  // whisper.cpp pass per window that says something, over one spectrogram,
  // each window starting where the speech of the one before it ended, as
  // whisper.cpp seeks within a pass (no window's tail is encoded twice);
  // whisper.cpp keeps a pass's text in the state for the next. Every window
  // but the first and one in the recording's last 5 s is heard with the
  // text before it, a pause between turns or not: the window before may
  // have timed its last words short of where they were said, and only the
  // text tells the decoder what of the window's start it heard already.
  // Heard without it after a pause, or heard twice to compare, the tiny
  // model skipped a window's first sentence or told a garbled one on a
  // meeting whose speakers pause between turns, and made a fifth more word
  // errors than whisper.cpp's own program; carried as whisper.cpp carries
  // it, it makes as many. A window whose text repeats what was heard
  // before it, or says something after the recording's end, is heard once
  // more without the text; that hearing is kept when the one with the text
  // repeated, ran past the end, was timed further with fewer words, or
  // told another story while the hearing without it holds as many words or
  // more. One more pass for such a window, never more. Whatever the kept
  // hearing says after the recording's end is dropped: the decoder said it
  // over the padding, and the recording's closing silence is not heard.
  Result<void> run_rehearing(std::span<const float> samples, const SpeechDecodeParams& params, whisper_full_params w,
                             RunControl& run, SpeechTranscript& out) {
    if (whisper_pcm_to_mel_with_state(ctx_.get(), state_.get(), samples.data(), static_cast<int>(samples.size()),
                                      w.n_threads) != 0)
      return fail("whisper.cpp could not compute the spectrogram");
    const int frames = whisper_n_len_from_state(state_.get());  // 10 ms each
    const auto audio_ms = static_cast<std::int64_t>(samples.size() * 1000 / 16000);
    const std::int64_t audio_frames = audio_ms / 10;
    const auto pauses = find_pauses(samples, kClosingSilenceMs);
    // Where the recording's closing silence starts, or its end.
    const std::int64_t closing_ms =
        !pauses.empty() && pauses.back().end_ms >= audio_ms ? pauses.back().start_ms : audio_ms;
    std::optional<std::string> language = params.language;
    std::vector<SegmentWords> heard_words;  // the kept segments' words
    int from = 0;
    bool first = true;
    int windows = 0, carried = 0, compared = 0, reheard = 0;
    PassWatch watch;
    w.new_segment_callback = &watch_segments;
    w.new_segment_callback_user_data = &watch;
    w.encoder_begin_callback = &begin_window;
    // whisper.cpp hears nothing of under 100 ms.
    while (from + 10 < frames) {
      const int window_end = std::min(frames, from + 100 * WHISPER_CHUNK_SIZE);
      const bool carry = !first && from + kShortLastWindowFrames < frames;
      ++windows;
      carried += carry ? 1 : 0;
      auto heard = QL_TRY(hear_pass(from, carry, frames, params, language, heard_words, w, run, watch));
      if (first && !language) {
        out.detected_language = detected_language();
        language = out.detected_language;
      }
      first = false;
      const bool past_audio = runs_past_audio(heard.segments, audio_frames);
      if (carry && (heard.repeated || past_audio)) {
        ++compared;
        // Heard last, this hearing's text is the one whisper.cpp carries into
        // the next window, whichever is kept: both are of the same audio.
        auto alone = QL_TRY(hear_pass(from, false, frames, params, language, heard_words, w, run, watch));
        // A pass that found nothing in this window went on to later ones,
        // or to the end: it says nothing of this window.
        const auto in_window = [&](const PassHeard& h) {
          return !h.segments.empty() && h.segments.front().start_frame < window_end;
        };
        const auto with_text = hearing_of(heard, from);
        const auto without = hearing_of(alone, from);
        const char* why = nullptr;
        if (heard.repeated)
          why = "repeated the text before it";
        else if (!in_window(alone))
          why = nullptr;  // what the text led it to say past the end is dropped below
        else if (past_audio)
          why = "ran past the recording's end";
        else if (without.words.size() > with_text.words.size() && with_text.heard_to > without.heard_to)
          why = "was timed past the words it said";
        else if (without.words.size() >= with_text.words.size() && hearings_differ(with_text, without))
          why = "told otherwise than the audio alone";
        if (why) {
          QL_INFO("[whisper]", "the window at {:.1f} s {}; heard without the text before it", from / 100.0, why);
          ++reheard;
          heard = std::move(alone);
        }
      }
      // A pass that heard nothing went on to the end of the recording.
      if (heard.segments.empty()) break;
      const std::int64_t heard_to = hearing_of(heard, from).heard_to;  // where this window's speech ended
      for (auto& segment : within_audio(std::move(heard.segments), audio_frames)) {
        const std::int64_t start = segment.start_frame * 10;
        out.spans.push_back({start, std::max(start, std::min(segment.end_frame * 10, audio_ms))});
        if (auto words = comparable_words(segment.text); !words.empty()) heard_words.push_back(std::move(words));
        out.segments.push_back(std::move(segment.text));
      }
      // The next window starts where this one's speech ended; none starts
      // in the recording's closing silence.
      from = heard_to > from ? static_cast<int>(std::min<std::int64_t>(heard_to, frames)) : window_end;
      if (std::int64_t{from} * 10 >= closing_ms) from = frames;
    }
    QL_INFO("[whisper]",
            "heard {:.1f} s in {} windows: {} with the text before them, {} of those heard without it too, {} kept "
            "as heard without it",
            audio_ms / 1000.0, windows, carried, compared, reheard);
    return {};
  }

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
  params.max_text_context = kRecordingTextContext;
  params.rehear_repeating_windows = true;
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
