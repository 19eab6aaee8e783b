#pragma once
// The dictation hot-key's listener thread: it runs the platform's global
// keyboard hook and hands every key event to the hot-key callback
// (app/hotkey_callback.hpp), which emits "dictation-hotkey-down" and
// "dictation-hotkey-up". Started once, at start-up, whether the hot-key is
// enabled or not; disabling the hot-key only makes the callback ignore keys.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "dictation/dictation_services.hpp"
#include "platform/global_key_hook.hpp"

namespace ql::dictation {

// The listener thread, one per program, in the services record. Safe for
// concurrent use.
class HotkeyListener {
 public:
  HotkeyListener() = default;
  // Stops and joins the thread.
  ~HotkeyListener();
  HotkeyListener(const HotkeyListener&) = delete;
  HotkeyListener& operator=(const HotkeyListener&) = delete;

  // The first call starts the thread on the record's keyboard hook, its
  // events going to the record's bus, and answers true; later calls do
  // nothing and answer false. No hook (nullptr), or a hook that cannot be
  // installed, is logged at error level ("[DictationHotkey] Listener
  // failed: <why>") and the thread ends; there is no retry. What the record
  // refers to must stay valid until stop().
  bool start(const DictationServices& services);
  // Asks the hook to stop and joins the thread. Idempotent.
  void stop();
  // True once start() was called (the hot-key is armed, or failed to be).
  bool started() const { return started_.load(); }

 private:
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::jthread thread_;
};

// Starts the record's listener (with its stop among the record's
// background threads when it has them) on the record's keyboard hook, and
// the load of the local speech model ahead of the first dictation
// (preload_dictation_speech_model). Without a hook it logs why there is no
// hot-key. Later calls do nothing.
void start_hotkey_listener(const DictationServices& services);

}  // namespace ql::dictation
