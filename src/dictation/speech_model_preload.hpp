#pragma once
// Loading the dictation's local speech model before the first dictation:
// when the hot-key listener arms (at start-up, or when the hot-key is
// turned back on) and when the model is installed, chosen or imported, or
// dictation is switched to the local engine. Without it the first
// dictation after a start paid the model's load (4 to 7 s on 2 cores)
// between key-up and its text.
//
// The load runs on a thread of its own, below the priority of everything
// else in the session (nice 10), so a start-up or a user's work on a small
// machine is never slowed by it; a dictation that begins meanwhile waits
// for that same load in the model cache (never a second one). The
// clean-up's kept runner is held still while it runs, so on a small
// machine the language model's warm-up never takes the cores from it. On
// such a machine (kNoArmingWaitProcessors usable processors or fewer) the
// speech model's own warm-up is left out too: it held both cores for 6 to
// 8 s and the first clip was no faster for it. The
// model then stays as the model cache keeps it: until a recording ends or
// another Whisper model is loaded.
//
// Safe for concurrent use.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dictation/dictation_services.hpp"

namespace ql::dictation {

// The nice value the ahead-of-time load runs at.
inline constexpr int kSpeechPreloadNice = 10;

// The preload's one thread, in the services record.
class SpeechModelPreload {
 public:
  // What one load does: `load(file)` on the preload's thread.
  using Load = std::function<void(const std::filesystem::path&)>;

  // `stop_warm_up` ends a warm-up the load may be running, for stop().
  explicit SpeechModelPreload(Load load, std::function<void()> stop_warm_up = {});
  // Stops and joins the thread.
  ~SpeechModelPreload();
  SpeechModelPreload(const SpeechModelPreload&) = delete;
  SpeechModelPreload& operator=(const SpeechModelPreload&) = delete;

  // Loads `model_file` on the preload's thread (started when none runs);
  // a request while a load runs is done after it (only the latest one). A
  // request after stop() does nothing. Returns at once.
  void request(std::filesystem::path model_file);
  // Waits until no load runs or is asked (tests).
  void wait_idle();
  // Ends the thread after the load in progress (its warm-up stopped);
  // later requests do nothing. Idempotent.
  void stop();

 private:
  void run();

  Load load_;
  std::function<void()> stop_warm_up_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<std::filesystem::path> pending_;
  bool running_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// The load the program's preload does: the model through the process's
// Whisper model cache, on a thread lowered to kSpeechPreloadNice, with the
// record's kept clean-up runner held still meanwhile. A failure is only
// logged (the dictation reports its own when it runs).
SpeechModelPreload::Load speech_model_preload_load(std::shared_ptr<const llm::LlmServices> llm);

// Asks the record's preload (when it has one) for the dictation's local
// speech model, when the hot-key is armed and dictation would transcribe a
// clip with it: the listener has started on a keyboard hook, the hot-key is
// enabled, no provider streams the dictation, the clip engine is the local
// Whisper engine and a Whisper model is installed. True when it asked. The
// listener's start calls it; so do the commands that turn the hot-key on,
// install, import or choose a Whisper model, or choose dictation's engine.
bool preload_dictation_speech_model(const DictationServices& services);

}  // namespace ql::dictation
