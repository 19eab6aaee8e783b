#pragma once
// The process-wide Whisper model cache: the most recently loaded model,
// kept so that consecutive transcriptions with one model file load it once,
// and only that one, so that switching models frees the previous one.
//
// A model is loaded on first use (its file inspected on the way in) and
// warmed up with one second of silence before it is handed out, unless a
// caller is already waiting for it (its own inference is then the first)
// or the loading caller asked for none (WhisperLoadOptions);
// a caller that gets it while the warm-up runs stops the warm-up. Handles are
// shared: a caller may go on using one after the cache evicted or dropped
// it; the model is freed with its last holder.
//
// Keys are the path's text as the caller wrote it (malformed UTF-8 replaced
// by U+FFFD): two spellings of one file are two keys.
//
// Safe for concurrent use by multiple threads. The lock is held for the
// lookup, for eviction and insertion, and for reading the count; never
// while a file is inspected, a model loads or the warm-up runs, so a long
// load does not hold up other callers' hits. A caller that misses while the
// same file is being loaded waits for that load and shares its outcome, so
// a load started ahead of time (when a dictation begins) is never repeated.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "transcription/speech_engine.hpp"

namespace ql::transcription {

// A file under this size is loaded with a warning: it may be damaged or
// incomplete.
inline constexpr std::uintmax_t kWhisperModelSmallFileBytes = 10'000'000;
// The warm-up: one second of silence at 16 kHz.
inline constexpr std::size_t kWhisperWarmUpSamples = 16'000;

// How a load goes on a miss.
struct WhisperLoadOptions {
  // False: no warm-up after this caller's load (a load ahead of time on a
  // small machine, where the one-second warm-up takes both cores for
  // several seconds and makes the first inference no faster).
  bool warm_up = true;
};

class WhisperModelCache {
 public:
  // `engine` loads model files (whisper.cpp in the program).
  explicit WhisperModelCache(std::shared_ptr<SpeechEngine> engine);

  // get_or_load_whisper_model. Blocking on a miss (file check, load,
  // warm-up on the calling thread, or the wait for another caller's load of
  // the same file). Errors: "Whisper model file not found
  // at {}. Please download the model in Settings → AI & Models. Error: {}";
  // "Failed to load Whisper model from {} (file size: {} bytes). The model
  // file may be corrupted. Try deleting it and re-downloading in Settings →
  // AI & Models." (the engine's own text is logged as its cause). A failure
  // leaves the cache as it was; a failed warm-up is only logged.
  Result<std::shared_ptr<SpeechModel>> get_or_load(const std::filesystem::path& model_file,
                                                   WhisperLoadOptions options = {});
  // clear_whisper_cache: drops every entry (holders keep theirs).
  void clear();
  // Stops the warm-up in progress, if any (the model stays loaded and
  // cached): for a program that is ending.
  void stop_warm_up();

  std::size_t size() const;
  std::vector<std::string> keys() const;

 private:
  using LoadResult = Result<std::shared_ptr<SpeechModel>>;
  LoadResult load_and_warm_up(const std::string& key, const std::filesystem::path& model_file,
                               WhisperLoadOptions options, std::uint64_t generation);
  struct Loading {
    std::shared_future<LoadResult> result;
    std::uint64_t generation = 0;
  };

  std::shared_ptr<SpeechEngine> engine_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SpeechModel>> models_;
  // Loads under way, by key: later callers for the same file wait on these.
  std::map<std::string, Loading> loading_;
  // Moves on with every clear(): a load that began before a clear serves
  // the callers already waiting for it, but neither enters the cache nor
  // is joined by later callers, who load afresh (a recording's end clears
  // the cache to free the memory, and a file may have been replaced).
  std::uint64_t generation_ = 0;
  // Callers waiting for each load under way: with one waiting, the load
  // skips its warm-up (the waiter's inference warms the model).
  std::map<std::string, int> waiting_;
  // The model being warmed up, and whether a caller asked for it meanwhile
  // (the warm-up then stops: that caller's inference warms it).
  std::string warming_;
  std::atomic<bool> stop_warm_up_{false};
};

// The process's cache, over whisper.cpp, made on first use.
std::shared_ptr<WhisperModelCache> whisper_model_cache();

// Shorthands for the process's cache.
Result<std::shared_ptr<SpeechModel>> get_or_load_whisper_model(const std::filesystem::path& model_file,
                                                               WhisperLoadOptions options = {});
void clear_whisper_cache();

// Puts `cache` in place as the process's cache for its lifetime and restores
// the previous one (tests run the cache over a scripted engine).
class ScopedWhisperModelCache {
 public:
  explicit ScopedWhisperModelCache(std::shared_ptr<WhisperModelCache> cache);
  ~ScopedWhisperModelCache();
  ScopedWhisperModelCache(const ScopedWhisperModelCache&) = delete;
  ScopedWhisperModelCache& operator=(const ScopedWhisperModelCache&) = delete;

 private:
  std::shared_ptr<WhisperModelCache> previous_;
};

}  // namespace ql::transcription
