// Loads speech models on demand, keeps the newest one and hands out one cache for the whole
// process. get_or_load decides under the mutex whether a call is a hit, a wait or a load of its
// own; a load then runs in load_and_warm_up, which stores the model before warming it up. Hits,
// clear() and stop_warm_up() reach a running warm-up through warming_ and the atomic
// stop_warm_up_. The generation counter tells a load that a clear() came between its start and its
// end.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::whisper_rs"
#include "transcription/whisper_model_cache.hpp"

#include <chrono>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "recordings/path_safety.hpp"
#include "transcription/whisper_engine.hpp"

namespace ql::transcription {

WhisperModelCache::WhisperModelCache(std::shared_ptr<SpeechEngine> engine) : engine_(std::move(engine)) {}

Result<std::shared_ptr<SpeechModel>> WhisperModelCache::get_or_load(const std::filesystem::path& model_file,
                                                                    WhisperLoadOptions options) {
  const std::string key = recordings::path_text(model_file);
  std::promise<LoadResult> promise;
  std::shared_future<LoadResult> in_flight;
  bool mine = false;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // Stored models are looked up before loads under way, because a model enters models_ ahead of
    // its warm-up while its loading_ entry lasts until the warm-up is over. The other way round, a
    // caller would sit out the warm-up instead of stopping it.
    if (auto it = models_.find(key); it != models_.end()) {
      QL_DEBUG("", "Using cached Whisper model");
      // A transcription now is worth more than the warm-up still running:
      // side by side, each would take the cores from the other.
      if (warming_ == key) stop_warm_up_ = true;
      return it->second;
    }
    // Read under the same lock that registers the load, so a clear() falls either wholly before it
    // or wholly after it, and in the second case the load notices.
    generation = generation_;
    if (auto it = loading_.find(key); it != loading_.end() && it->second.generation == generation) {
      in_flight = it->second.result;
      ++waiting_[key];
    } else {
      in_flight = promise.get_future().share();
      loading_.insert_or_assign(key, Loading{in_flight, generation});
      mine = true;
    }
  }
  // A load under way (started ahead, when a dictation began) is waited for,
  // not repeated: a second load would cost the same time and memory again.
  if (!mine) {
    QL_INFO("", "Waiting for the Whisper model being loaded");
    return in_flight.get();
  }
  LoadResult loaded = fail("the Whisper model load ended unexpectedly");
  struct Settle {
    WhisperModelCache& cache;
    const std::string& key;
    std::promise<LoadResult>& promise;
    LoadResult& result;
    std::uint64_t generation;
    ~Settle() {
      {
        std::lock_guard lock(cache.mutex_);
        // A load begun after a clear holds the key now: that one is left.
        if (auto it = cache.loading_.find(key); it != cache.loading_.end() && it->second.generation == generation) {
          cache.loading_.erase(it);
          cache.waiting_.erase(key);
        }
      }
      promise.set_value(result);
    }
  } settle{*this, key, promise, loaded, generation};
  loaded = load_and_warm_up(key, model_file, options, generation);
  return loaded;
}

// Runs on the loading caller's thread and must be entered without mutex_, which it takes several
// times and which is not recursive. Failures return before models_ is touched.
WhisperModelCache::LoadResult WhisperModelCache::load_and_warm_up(const std::string& key,
                                                                  const std::filesystem::path& model_file,
                                                                  WhisperLoadOptions options,
                                                                  std::uint64_t generation) {
  QL_INFO("", "Loading Whisper model");

  std::error_code ec;
  const auto status = std::filesystem::status(model_file, ec);
  std::uintmax_t size = 0;
  if (!ec && !std::filesystem::exists(status)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (!ec) size = std::filesystem::file_size(model_file, ec);
  if (ec)
    return fail(fmt::format(
        "Whisper model file not found at {}. Please download the model in Settings → AI & Models. Error: {}", key,
        ec.message()));
  QL_INFO("", "Model file size: {} bytes ({:.1f} MB)", size, static_cast<double>(size) / 1'000'000.0);
  if (size < kWhisperModelSmallFileBytes)
    QL_WARN("", "Model file is very small ({} bytes) - it may be corrupted or incomplete", size);

  // Remains as the logged cause when engine_ is null. A success that carries a null pointer is
  // refused below too, so models_ gets no null model.
  Result<std::shared_ptr<SpeechModel>> loaded = fail("no speech engine");
  if (engine_) loaded = engine_->load(model_file);
  if (!loaded || !*loaded) {
    const std::string cause = loaded ? std::string("no model") : loaded.error().message;
    QL_ERROR("", "Whisper model load failed for {}: {}", key, cause);
    return fail(fmt::format("Failed to load Whisper model from {} (file size: {} bytes). The model file may be "
                            "corrupted. Try deleting it and re-downloading in Settings → AI & Models.",
                            key, size));
  }
  std::shared_ptr<SpeechModel> model = std::move(*loaded);

  std::vector<std::shared_ptr<SpeechModel>> released;  // freed after the lock
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
      // Cleared while it loaded: the model serves this load's callers only.
      QL_INFO("", "The Whisper model cache was cleared during the load; the model is not kept");
      return model;
    }
    // Eviction comes after the load has succeeded, so a failed load leaves the earlier model
    // cached; the price is that both are in memory while the new one loads.
    for (auto it = models_.begin(); it != models_.end();) {
      if (it->first == key) {
        ++it;
        continue;
      }
      QL_INFO("", "Evicting cached Whisper model to free memory: {}", it->first);
      released.push_back(std::move(it->second));
      it = models_.erase(it);
    }
    auto& slot = models_[key];
    if (slot) released.push_back(std::move(slot));
    slot = model;
    // From here a caller gets the model at once, and its getting it stops
    // the warm-up below.
    warming_ = key;
    // Lowered in the same locked block that publishes the model. Done later, it could wipe out the
    // request of a caller that hit the cache in between.
    stop_warm_up_ = false;
  }
  // Empties warming_ on every way out, skipped warm-ups and exceptions included. It locks mutex_
  // itself, so the waiting check below keeps its lock in an inner block, which ends before this
  // destructor runs.
  struct WarmingEnds {
    WhisperModelCache& cache;
    ~WarmingEnds() {
      std::lock_guard lock(cache.mutex_);
      cache.warming_.clear();
    }
  } warming_ends{*this};
  // Lets go of the evicted models now; left to the end of the function, they would be held through
  // the whole warm-up.
  released.clear();
  if (log::enabled(log::Level::Info)) {
    std::size_t count = 0;
    {
      std::lock_guard lock(mutex_);
      count = models_.size();
    }
    QL_INFO("", "Successfully loaded Whisper model (cache size: {})", count);
  }

  // A transcription already waiting for this load is the model's first
  // inference: a warm-up before it would only make it wait for a second
  // pass (on 2 cores as long as a short dictation's own).
  if (!options.warm_up) {
    QL_INFO("", "[whisper] warm-up skipped: the model was loaded ahead of its first transcription");
    return model;
  }
  {
    std::lock_guard lock(mutex_);
    // Callers that came before the model was stored are counted here; those that find it in
    // models_ raise stop_warm_up_ instead.
    if (auto it = waiting_.find(key); it != waiting_.end() && it->second > 0) {
      QL_INFO("", "[whisper] warm-up skipped: a transcription is waiting for the model");
      return model;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const std::vector<float> silence(kWhisperWarmUpSamples, 0.0f);
  SpeechRunHooks hooks;
  // Read during the inference without the mutex, hence the atomic. A stop raised before the
  // inference starts still counts, as the flag stays up until the next model is stored.
  hooks.should_cancel = [this] { return stop_warm_up_.load(); };
  if (auto warm = whisper_transcribe_samples(*model, silence, std::nullopt, hooks); warm) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    QL_INFO("", "[whisper] warm-up inference complete in {}ms", elapsed.count());
  } else if (stop_warm_up_.load()) {
    QL_INFO("", "[whisper] warm-up stopped: a transcription asked for the model");
  } else {
    QL_WARN("", "[whisper] warm-up inference failed (non-fatal): {}", warm.error().message);
  }
  return model;
}

void WhisperModelCache::clear() {
  // Declared before the lock and so destroyed after it: freeing a large model does not hold up
  // other callers.
  std::map<std::string, std::shared_ptr<SpeechModel>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(models_);
  // A load that began at generation 4 finds 5 when it finishes and does not store its model; a
  // caller arriving after the clear sees 4 in that load's entry and starts its own.
  ++generation_;
  // A warm-up of a model just let go is work for nobody.
  if (!warming_.empty()) stop_warm_up_ = true;
}

void WhisperModelCache::stop_warm_up() {
  std::lock_guard lock(mutex_);
  if (!warming_.empty()) stop_warm_up_ = true;
}

std::size_t WhisperModelCache::size() const {
  std::lock_guard lock(mutex_);
  return models_.size();
}

std::vector<std::string> WhisperModelCache::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, model] : models_) out.push_back(key);
  return out;
}

namespace {

std::mutex g_cache_mutex;
std::shared_ptr<WhisperModelCache> g_cache;

}  // namespace

std::shared_ptr<WhisperModelCache> whisper_model_cache() {
  std::lock_guard lock(g_cache_mutex);
  if (!g_cache) g_cache = std::make_shared<WhisperModelCache>(std::make_shared<WhisperSpeechEngine>());
  // Returned by value: the caller's copy keeps the cache alive even if a ScopedWhisperModelCache
  // swaps g_cache meanwhile.
  return g_cache;
}

Result<std::shared_ptr<SpeechModel>> get_or_load_whisper_model(const std::filesystem::path& model_file,
                                                               WhisperLoadOptions options) {
  return whisper_model_cache()->get_or_load(model_file, options);
}

void clear_whisper_cache() { whisper_model_cache()->clear(); }

ScopedWhisperModelCache::ScopedWhisperModelCache(std::shared_ptr<WhisperModelCache> cache) {
  std::lock_guard lock(g_cache_mutex);
  // previous_ is null when no cache had been made yet; restoring it then lets the next use build a
  // fresh one. Nested scopes have to end in reverse order, or the wrong cache is left in place.
  previous_ = std::exchange(g_cache, std::move(cache));
}

ScopedWhisperModelCache::~ScopedWhisperModelCache() {
  std::lock_guard lock(g_cache_mutex);
  g_cache = std::move(previous_);
}

}  // namespace ql::transcription
