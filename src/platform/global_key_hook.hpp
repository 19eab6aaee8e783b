#pragma once
// The global keyboard hook: the presses and releases of the keys on the
// whole desktop, whichever window has the keyboard focus, for the dictation
// hot-key. The hook only watches: every key still reaches the window it was
// typed into. X11 delivers the events through XInput 2 raw key events;
// tests use SimGlobalKeyHook.

#include <functional>
#include <stop_token>

#include "core/error.hpp"

namespace ql::platform {

// The physical keys the hook tells apart; every other key is Other.
enum class PhysicalKey {
  AltLeft,
  AltRight,  // AltGr (ISO_Level3_Shift or Mode_switch where the layout makes it so)
  ControlLeft,
  ControlRight,
  ShiftLeft,
  ShiftRight,
  MetaLeft,  // the Windows/Super key
  MetaRight,
  Function,  // the Fn key, where the keyboard reports one
  Other,
};

enum class KeyEventKind { Press, Release, Other };

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::Other;
  PhysicalKey key = PhysicalKey::Other;
  bool operator==(const KeyEvent&) const = default;
};

using KeyEventCallback = std::function<void(const KeyEvent&)>;

class GlobalKeyHook {
 public:
  virtual ~GlobalKeyHook() = default;

  // Installs the hook, then calls `on_event` on the calling thread for
  // every key press and release, in the order they happened (a key held
  // down may repeat its press), until `stop` is requested; then removes
  // the hook and returns success. Fails at once when the hook cannot be
  // installed (no display, an X server without XInput 2, a Wayland
  // session), saying why, and later when the connection to the display is
  // lost. Blocks: run it on a thread of its own. One run at a time.
  virtual Result<void> run(const KeyEventCallback& on_event, std::stop_token stop) = 0;
};

}  // namespace ql::platform
