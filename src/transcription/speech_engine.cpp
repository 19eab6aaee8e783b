/*
 * Sets the decode parameters of a live chunk, marks threads while they run pool work, and supplies
 * the scripted engine. That engine, its models and their decoders share one State through
 * shared_ptr, so a decoder may outlive the engine and still record into the same lists. State's
 * mutex guards the calls and counters; the script is filled in by the constructor, before a model
 * can exist, and only read afterwards.
 */
#include "transcription/speech_engine.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/processors.hpp"

namespace ql::transcription {

SpeechDecodeParams live_chunk_decode_params(std::optional<std::string> language) {
  SpeechDecodeParams p;
  p.threads = static_cast<int>(std::min(usable_processors(), 2u));
  p.language = std::move(language);
  p.audio_context = kLiveChunkAudioContext;
  return p;
}

namespace {
// Each thread has its own count, so no lock is needed. A count instead of a flag lets marks nest:
// when an inner one ends, 2 falls to 1 and the thread still counts as inside.
thread_local int inference_thread_depth = 0;
}

// A pool of no threads would leave posted work with nothing to run it, so 0 becomes 1.
SpeechInferencePool::SpeechInferencePool(unsigned threads) : pool_(std::max(threads, 1u)) {}

// join() without a stop() also lets queued work finish, so destruction can last as long as the
// queue.
SpeechInferencePool::~SpeechInferencePool() { pool_.join(); }

SpeechInferencePool::InferenceThreadMark::InferenceThreadMark() { ++inference_thread_depth; }
SpeechInferencePool::InferenceThreadMark::~InferenceThreadMark() { --inference_thread_depth; }

bool SpeechInferencePool::on_inference_thread() { return inference_thread_depth > 0; }

// ---- scripted engine ----

struct ScriptedSpeechEngine::State {
  ScriptedSpeechScript script;
  mutable std::mutex mutex;
  std::vector<Call> calls;
  std::size_t loads = 0;
  std::size_t decoders = 0;
  std::size_t cancelled = 0;
};

namespace {

class ScriptedDecoder final : public SpeechDecoder {
 public:
  explicit ScriptedDecoder(std::shared_ptr<ScriptedSpeechEngine::State> s) : state_(std::move(s)) {}
  using SpeechDecoder::transcribe;
  Result<SpeechTranscript> transcribe(std::span<const float> samples, const SpeechDecodeParams& params,
                                      const SpeechRunHooks& hooks) override {
    // A decode cancelled before it starts leaves no trace: it is neither listed in `calls` nor
    // counted in `cancelled`.
    if (hooks.should_cancel && hooks.should_cancel()) return fail(kSpeechDecodeCancelled);
    {
      // The lock covers only the record, not the latency below, so several decoders can wait at
      // once and the counters stay readable meanwhile.
      std::lock_guard lock(state_->mutex);
      state_->calls.push_back({samples.size(), params, SpeechInferencePool::on_inference_thread()});
    }
    // The latency passes in small steps, each ending the decode when it is
    // cancelled, as a real decode polls between its steps.
    const auto latency = samples.size() >= state_->script.latency_from_samples ? state_->script.latency
                                                                                : std::chrono::milliseconds(0);
    // A latency of 12 ms sleeps 5, 5 and 2 ms, with a poll before each sleep.
    for (auto left = latency; left.count() > 0; left -= std::chrono::milliseconds(5)) {
      if (hooks.should_cancel && hooks.should_cancel()) {
        std::lock_guard lock(state_->mutex);
        ++state_->cancelled;
        return fail(kSpeechDecodeCancelled);
      }
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
    SpeechTranscript out;
    // Empty input gives no segment but still succeeds, with the progress and language below.
    if (!samples.empty())
      out.segments.push_back(state_->script.reply ? state_->script.reply(samples) : std::string("hello"));
    if (hooks.on_progress) hooks.on_progress(100);
    if (!params.language && state_->script.multilingual) out.detected_language = state_->script.detected_language;
    return out;
  }

 private:
  std::shared_ptr<ScriptedSpeechEngine::State> state_;
};

class ScriptedModel final : public SpeechModel {
 public:
  explicit ScriptedModel(std::shared_ptr<ScriptedSpeechEngine::State> s) : state_(std::move(s)) {}
  bool multilingual() const override { return state_->script.multilingual; }
  bool knows_language(std::string_view code) const override {
    return code == "en" || code == "de" || code == "fr" || code == "es" || code == "nl";
  }
  // Runs no decode, so a warm-up never appears in calls().
  Result<void> warm_up() override { return {}; }
  Result<std::unique_ptr<SpeechDecoder>> create_decoder() override {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->decoders;
    }
    return std::make_unique<ScriptedDecoder>(state_);
  }

 private:
  std::shared_ptr<ScriptedSpeechEngine::State> state_;
};

}  // namespace

ScriptedSpeechEngine::ScriptedSpeechEngine(ScriptedSpeechScript script) : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
}

Result<std::shared_ptr<SpeechModel>> ScriptedSpeechEngine::load(const std::filesystem::path&) {
  std::lock_guard lock(state_->mutex);
  // Tested before the count, so failed loads are not in loads(). The path is ignored.
  if (state_->script.load_error) return fail(*state_->script.load_error);
  ++state_->loads;
  return std::shared_ptr<SpeechModel>(std::make_shared<ScriptedModel>(state_));
}

std::vector<ScriptedSpeechEngine::Call> ScriptedSpeechEngine::calls() const {
  // The copy is made under the lock, so the caller can walk it while decoders add more.
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::size_t ScriptedSpeechEngine::loads() const {
  std::lock_guard lock(state_->mutex);
  return state_->loads;
}

std::size_t ScriptedSpeechEngine::decoders() const {
  std::lock_guard lock(state_->mutex);
  return state_->decoders;
}

std::size_t ScriptedSpeechEngine::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

}  // namespace ql::transcription
