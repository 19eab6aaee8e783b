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

#include "platform/app_handle.hpp"
#include "platform/global_key_hook.hpp"

namespace ql::dictation {

// The listener thread of one application, kept in its managed state. Safe
// for concurrent use.
class HotkeyListener {
 public:
  HotkeyListener() = default;
  // Stops and joins the thread.
  ~HotkeyListener();
  HotkeyListener(const HotkeyListener&) = delete;
  HotkeyListener& operator=(const HotkeyListener&) = delete;

  // The first call starts the thread on `hook` and answers true; later
  // calls do nothing and answer false. No hook (nullptr), or a hook that
  // cannot be installed, is
  // logged at error level ("[DictationHotkey] Listener failed: <why>") and
  // the thread ends; there is no retry. `app` must stay valid until stop().
  bool start(platform::AppHandle app, std::shared_ptr<platform::GlobalKeyHook> hook);
  // Asks the hook to stop and joins the thread. Idempotent.
  void stop();

 private:
  std::atomic<bool> started_{false};
  std::mutex mutex_;
  std::jthread thread_;
};

// Starts the listener of `app` (kept in its managed state, with its stop
// among the background threads when those are managed) on the managed
// platform::GlobalKeyHook. Without a hook it logs why there is no hot-key.
// Later calls do nothing.
void start_hotkey_listener(platform::AppHandle& app);

}  // namespace ql::dictation
