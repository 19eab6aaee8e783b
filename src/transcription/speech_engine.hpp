#pragma once
// The speech-recognition engine seen by the live transcription server: an
// engine loads a model file; a model warms up and creates decoders; a
// decoder (one per connection) turns a chunk of 16 kHz mono samples into
// text with the live parameter set. Engines are blocking and CPU-bound:
// callers run them on the SpeechInferencePool, never on a runtime worker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/error.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"

namespace ql::transcription {

// The decoding parameters of one live chunk.
struct SpeechDecodeParams {
  int best_of = 1;  // greedy sampling, one candidate
  int threads = 2;
  std::optional<std::string> language;  // none: detect
  bool translate = false;
  bool no_timestamps = true;
  bool single_segment = true;
  bool print_special = false;
  bool print_progress = false;
  bool print_realtime = false;
  bool print_timestamps = false;
  bool token_timestamps = false;
  bool detect_language_only = false;
  bool suppress_blank = true;
  bool suppress_non_speech = true;
  float temperature = 0.0f;
  float temperature_increment = 0.2f;
  // Encoder positions (20 ms each) to compute; 0: the model's whole 30 s
  // window, which is what whisper's models were trained on (fewer make a
  // short clip cheaper but change what the model hears).
  int audio_context = 0;
  // Tokens of the text decoded so far in the same call that prompt the
  // next 30 s window (whisper.cpp takes at most half its text context,
  // 224); 0: each window is heard on its own.
  int max_text_context = 16384;
  // With text carried (max_text_context above 0): a window whose text
  // repeats the segment or two before it, or runs past the recording's end,
  // is heard again without it; the recording goes on from there with the
  // kept hearing. A carried phrase the speaker never said otherwise comes
  // back window after window. No window starts in the closing silence.
  bool rehear_repeating_windows = false;
  bool operator==(const SpeechDecodeParams&) const = default;
};

// The encoder positions a live chunk is heard with: about 10 s, a third of
// the model's window and two and a half times the 4 s chunk. With the tiny
// model on 2 cores a chunk then costs some 0.65 s instead of 1.0 s at 15 s
// (768) and 2.2 s at the whole window, and the same chunks are heard as
// well (word error rate 0.376 against 0.405 at 768, over three cuttings of
// one meeting); much fewer positions (264) heard some half again as many
// words wrong.
inline constexpr int kLiveChunkAudioContext = 512;

// The live chunk's parameters: threads are the processors the system
// reports, at most 2 (2 when unknown); kLiveChunkAudioContext positions (a
// model with a shorter window uses all of its own).
SpeechDecodeParams live_chunk_decode_params(std::optional<std::string> language);

// Where a segment lies in the samples it came from, in milliseconds.
struct SpeechSpan {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  bool operator==(const SpeechSpan&) const = default;
};

struct SpeechTranscript {
  std::vector<std::string> segments;
  // One per segment when the engine reports times (whisper.cpp does); empty
  // otherwise.
  std::vector<SpeechSpan> spans;
  // The language the decoder detected, when it was asked to detect one.
  std::optional<std::string> detected_language;
};

// What a long decode reports and asks while it runs. Both are called on the
// decoding thread; either may be empty.
struct SpeechRunHooks {
  // Percent done, 0 to 100, rising.
  std::function<void(int percent)> on_progress;
  // Polled between steps; true ends the decode with kSpeechDecodeCancelled.
  std::function<bool()> should_cancel;
};

inline constexpr const char* kSpeechDecodeCancelled = "Transcription was cancelled";

// One decoding state. REQUIRES: external synchronization (one chunk at a
// time); may be used from any one thread at a time.
class SpeechDecoder {
 public:
  virtual ~SpeechDecoder() = default;
  virtual Result<SpeechTranscript> transcribe(std::span<const float> samples, const SpeechDecodeParams& params,
                                              const SpeechRunHooks& hooks) = 0;
  Result<SpeechTranscript> transcribe(std::span<const float> samples, const SpeechDecodeParams& params) {
    return transcribe(samples, params, SpeechRunHooks{});
  }
};

// A loaded model. Safe for concurrent use by multiple threads.
class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  virtual bool multilingual() const = 0;
  virtual bool knows_language(std::string_view code) const = 0;
  // Runs one short decode so the first real chunk is not slowed by lazy
  // set-up.
  virtual Result<void> warm_up() = 0;
  virtual Result<std::unique_ptr<SpeechDecoder>> create_decoder() = 0;
};

// Loads model files. Safe for concurrent use by multiple threads.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  virtual Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path& model_file) = 0;
};

// The dedicated threads that run inference. Awaiting run() suspends the
// caller's task without occupying a runtime worker. Joins its threads on
// destruction (after the work in progress ends).
class SpeechInferencePool {
 public:
  explicit SpeechInferencePool(unsigned threads = 2);
  ~SpeechInferencePool();
  SpeechInferencePool(const SpeechInferencePool&) = delete;
  SpeechInferencePool& operator=(const SpeechInferencePool&) = delete;

  // Runs `fn` on one of the pool's threads and resumes the caller on its
  // own executor with the result (or the exception).
  template <class F>
  auto run(F fn) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>, "inference work returns its result");
    auto [tx, rx] = make_oneshot<std::pair<std::optional<R>, std::exception_ptr>>();
    boost::asio::post(pool_, [fn = std::move(fn), tx = std::move(tx)]() mutable {
      std::pair<std::optional<R>, std::exception_ptr> out;
      try {
        InferenceThreadMark mark;
        out.first.emplace(fn());
      } catch (...) {
        out.second = std::current_exception();
      }
      tx.send(std::move(out));
    });
    auto got = co_await rx.recv();
    if (!got) throw std::runtime_error("inference work was abandoned");
    if (got->second) std::rethrow_exception(got->second);
    co_return std::move(*got->first);
  }

  // True while the calling thread runs work of some SpeechInferencePool.
  static bool on_inference_thread();

 private:
  struct InferenceThreadMark {
    InferenceThreadMark();
    ~InferenceThreadMark();
  };
  boost::asio::thread_pool pool_;
};

// A deterministic engine for tests and benchmarks: every model it loads
// answers each non-empty chunk with `reply(samples)` ("hello" by default)
// after `latency` of real time, as one segment.
struct ScriptedSpeechScript {
  std::function<std::string(std::span<const float>)> reply;
  bool multilingual = true;
  std::optional<std::string> detected_language = std::string("en");
  std::chrono::milliseconds latency{0};
  // Calls of fewer samples (a model's warm-up) answer without the latency.
  std::size_t latency_from_samples = 0;
  // When set, load() fails with this text.
  std::optional<std::string> load_error;
};

class ScriptedSpeechEngine final : public SpeechEngine {
 public:
  explicit ScriptedSpeechEngine(ScriptedSpeechScript script = {});
  Result<std::shared_ptr<SpeechModel>> load(const std::filesystem::path& model_file) override;

  struct Call {
    std::size_t samples = 0;
    SpeechDecodeParams params;
    bool on_inference_thread = false;
  };
  std::vector<Call> calls() const;
  std::size_t loads() const;
  // Decoders (inference states) made so far, over every model it loaded.
  std::size_t decoders() const;
  // Decodes that a cancellation ended during their latency.
  std::size_t cancelled() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ql::transcription
