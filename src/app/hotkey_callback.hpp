#pragma once
// The dictation hot-key's key callback. The keyboard hook's listener thread
// hands every key press and release to handle_hotkey_key_event, which turns
// the configured key's presses and releases into "dictation-hotkey-down" and
// "dictation-hotkey-up" (payload null), exactly one of each per press however
// often the keyboard repeats the press while the key is held.

#include <mutex>
#include <optional>
#include <string_view>

#include "core/event_bus.hpp"
#include "platform/global_key_hook.hpp"

namespace ql::app {

// The configurable hot-keys.
enum class HotkeyKey { Alt, LeftAlt, RightAlt, Ctrl, LeftCtrl, Shift, Meta, Fn };

// The keys and key events the global keyboard hook reports.
using platform::KeyEvent;
using platform::KeyEventKind;
using platform::PhysicalKey;

// Whether `physical` counts as the configured `hotkey` (Alt: either Alt;
// LeftAlt: left only; RightAlt: AltGr only; Ctrl: either Control; LeftCtrl:
// left only; Shift: either; Meta: either; Fn: the Function key).
bool hotkey_matches(HotkeyKey hotkey, PhysicalKey physical);

// The hot-key's name as the user gives it: Unicode white space trimmed,
// Unicode lower-cased, then compared exactly with the accepted names
// ("option" or "alt", "left_option" or "left_alt", "right_option" or
// "altgr", "control" or "ctrl", "left_control" or "left_ctrl", "shift",
// "command", "cmd" or "meta", "fn" or "function"). nullopt for any other.
std::optional<HotkeyKey> parse_hotkey_name(std::string_view name);
// The canonical name: "option", "left_option", "right_option", "control",
// "left_control", "shift", "command", "fn".
std::string_view hotkey_canonical_name(HotkeyKey key);

// The process-wide hot-key configuration: enabled (true at first) and the
// key (Alt at first). Safe for concurrent use by multiple threads.
class HotkeyListenerState {
 public:
  struct Snapshot {
    bool enabled = true;
    HotkeyKey key = HotkeyKey::Alt;
  };

  void set_enabled(bool enabled);
  void set_key(HotkeyKey key);
  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  Snapshot value_;
};

// The process's configuration, created on first use.
HotkeyListenerState& hotkey_listener_state();
// Stores `enabled`; takes effect on the next key event.
void set_hotkey_enabled_flag(bool enabled);
// Stores the named key and answers true; an unknown name changes nothing
// and answers false.
bool set_hotkey_from_name(std::string_view name);
// The canonical name of the process's current key.
std::string current_hotkey_name();

// The callback's own state, one per listener thread; it emits on `events`,
// which outlives it.
struct HotkeyLatch {
  explicit HotkeyLatch(EventBus& bus, HotkeyListenerState* configuration = nullptr)
      : events(bus), config(configuration ? configuration : &hotkey_listener_state()) {}

  EventBus& events;
  HotkeyListenerState* config;
  // True between an emitted down and the following up.
  bool pressed = false;
};

// Called by the listener thread for every key event. Emits down on the
// first press of a matching key, up on the release of a matching key after
// a down; ignores everything else (and everything while disabled).
void handle_hotkey_key_event(HotkeyLatch& latch, const KeyEvent& event);

}  // namespace ql::app
