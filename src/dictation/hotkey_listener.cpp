// Runs the platform's keyboard hook on a thread of its own and passes its key events, through one
// latch, to the hot-key callback. start() claims started_ before anything else, so one call at
// most goes on to create the thread. stop() requests a stop through the thread's token and joins
// it, under the mutex that also guards the thread's creation.
#define QL_LOG_TARGET "quillory_recorder_lib::dictation::hotkey"
#include "dictation/hotkey_listener.hpp"

#include <cstdlib>
#include <system_error>

#include "app/background_tasks.hpp"
#include "app/hotkey_callback.hpp"
#include "core/logger.hpp"
#include "dictation/speech_model_preload.hpp"

namespace ql::dictation {
namespace {

void hotkey_listener_thread(app::HotkeyLatch latch, std::shared_ptr<platform::GlobalKeyHook> hook,
                            std::stop_token stop) {
  // The latch lives in this frame, so the callback can hold it by reference while run() is going.
  auto ran = hook->run([&latch](const platform::KeyEvent& event) { app::handle_hotkey_key_event(latch, event); },
                       stop);
  if (!ran) QL_ERROR("[DictationHotkey]", "Listener failed: {}", ran.error().message);
}

}  // namespace

HotkeyListener::~HotkeyListener() { stop(); }

bool HotkeyListener::start(const DictationServices& services) {
  // The flag is not reset by stop(), so a listener cannot be started again.
  if (started_.exchange(true)) return false;
  auto hook = services.desktop.key_hook;
  if (!hook) {
    QL_ERROR("[DictationHotkey]", "Listener failed: no global keyboard hook is available in this session");
    // True without a thread: the caller still goes on to preload the speech model.
    return true;
  }
  std::lock_guard lock(mutex_);
  try {
    // A fresh latch: no key counts as held when the listener starts.
    thread_ = std::jthread([latch = app::HotkeyLatch(services.events), hook = std::move(hook)](std::stop_token stop) {
      hotkey_listener_thread(latch, hook, std::move(stop));
    });
  } catch (const std::system_error&) {
    log::log_panic("failed to spawn thread");
    std::abort();
  }
  return true;
}

void HotkeyListener::stop() {
  std::lock_guard lock(mutex_);
  // Covers a listener that got no thread and a second stop, such as the destructor's after a
  // background task's.
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void start_hotkey_listener(const DictationServices& services) {
  auto listener = services.hotkey_listener;
  if (!listener->start(services)) return;
  if (services.background_tasks) {
    services.background_tasks->add_thread([listener] { listener->stop(); });
    if (auto preload = services.speech_preload)
      services.background_tasks->add_thread([preload] { preload->stop(); });
  }
  // Armed: the first dictation finds its speech model loaded.
  (void)preload_dictation_speech_model(services);
}

}  // namespace ql::dictation
