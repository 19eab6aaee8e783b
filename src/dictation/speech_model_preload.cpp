#define QL_LOG_TARGET "quillory_recorder_lib::dictation::transcript"
#include "dictation/speech_model_preload.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/logger.hpp"
#include "core/processors.hpp"
#include "dictation/engine_choice.hpp"
#include "dictation/hotkey_listener.hpp"
#include "dictation/hotkey_settings.hpp"
#include "dictation/snippet_cleaner.hpp"
#include "dictation/stt_backend.hpp"
#include "llm/llm_services.hpp"
#include "llm/warm_runner.hpp"
#include "models/whisper_catalogue.hpp"
#include "transcription/whisper_model_cache.hpp"

namespace ql::dictation {

SpeechModelPreload::SpeechModelPreload(Load load, std::function<void()> stop_warm_up)
    : load_(std::move(load)), stop_warm_up_(std::move(stop_warm_up)) {}

SpeechModelPreload::~SpeechModelPreload() { stop(); }

void SpeechModelPreload::request(std::filesystem::path model_file) {
  std::thread finished;  // the thread of a load that has ended
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  pending_ = std::move(model_file);
  if (running_) return;
  finished = std::move(thread_);
  running_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    running_ = false;
    pending_.reset();
    QL_WARN("[dictation]", "The speech model cannot be loaded ahead: {}", e.what());
  }
  // The ended thread let go of the lock before this took it and has
  // nothing left to do but return: joining it here cannot wait on us.
  if (finished.joinable()) finished.join();
}

void SpeechModelPreload::run() {
  std::unique_lock lock(mutex_);
  while (pending_ && !stopped_) {
    const std::filesystem::path file = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    load_(file);
    lock.lock();
  }
  running_ = false;
  pending_.reset();
  idle_.notify_all();
}

void SpeechModelPreload::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void SpeechModelPreload::stop() {
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    pending_.reset();
    ending = std::move(thread_);
  }
  if (!ending.joinable()) return;
  // A load cannot be cut short, but its warm-up can: nobody waits for it.
  if (stop_warm_up_) stop_warm_up_();
  ending.join();
}

namespace {

// Lowers the calling thread (and the threads it starts, which inherit it)
// to `nice`. A thread cannot raise itself again, so this is only for a
// thread of its own.
void lower_this_thread(int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) != 0)
    QL_DEBUG("[dictation]", "The speech model's load keeps its priority: {}", std::strerror(errno));
}

}  // namespace

SpeechModelPreload::Load speech_model_preload_load(std::shared_ptr<const llm::LlmServices> llm) {
  return [llm = std::move(llm)](const std::filesystem::path& file) {
    lower_this_thread(kSpeechPreloadNice);
    // The speech step's own start: the clean-up's runner waits for it.
    std::optional<llm::WarmLocalRunner::Hold> hold;
    if (llm && llm->warm_runner) hold.emplace(llm->warm_runner->hold_still());
    QL_INFO("[dictation]", "Loading the Whisper model ahead of the first dictation");
    // On a small machine the warm-up would take both cores for several
    // seconds (a whole window of silence through the encoder, which cannot
    // be stopped half-way), and a dictation begun meanwhile would share
    // them with it; the first clip is no slower on a model not warmed.
    const unsigned processors = llm ? llm->usable_processors() : usable_processors();
    const bool warm_up = processors > kNoArmingWaitProcessors;
    auto loaded = transcription::get_or_load_whisper_model(file, {.warm_up = warm_up});
    if (!loaded) QL_WARN("[dictation]", "Loading the Whisper model ahead failed: {}", loaded.error().message);
  };
}

bool preload_dictation_speech_model(const DictationServices& services) {
  if (!services.speech_preload) return false;
  // Without the hot-key's listener (not started yet, or no keyboard hook in
  // this session) there is no hot-key to arm: the model would only take
  // memory.
  if (!services.desktop.key_hook || !services.hotkey_listener || !services.hotkey_listener->started()) return false;
  if (!get_dictation_hotkey_enabled(services.settings)) return false;
  if (resolve_dictation_stt_backend(services.settings)) return false;  // a provider streams it
  if (parse_dictation_stt_backend(resolve_local_dictation_backend(services)).engine != DictationSttEngine::Whisper)
    return false;
  auto model_file = models::find_whisper_model(services.recorder());
  if (!model_file) return false;
  services.speech_preload->request(std::move(*model_file));
  return true;
}

}  // namespace ql::dictation
