#include "app/hotkey_callback.hpp"

#include <string>

namespace ql::app {

bool hotkey_matches(HotkeyKey hotkey, PhysicalKey physical) {
  switch (hotkey) {
    case HotkeyKey::Alt: return physical == PhysicalKey::AltLeft || physical == PhysicalKey::AltRight;
    case HotkeyKey::LeftAlt: return physical == PhysicalKey::AltLeft;
    case HotkeyKey::RightAlt: return physical == PhysicalKey::AltRight;
    case HotkeyKey::Ctrl:
      return physical == PhysicalKey::ControlLeft || physical == PhysicalKey::ControlRight;
    case HotkeyKey::LeftCtrl: return physical == PhysicalKey::ControlLeft;
    case HotkeyKey::Shift: return physical == PhysicalKey::ShiftLeft || physical == PhysicalKey::ShiftRight;
    case HotkeyKey::Meta: return physical == PhysicalKey::MetaLeft || physical == PhysicalKey::MetaRight;
    case HotkeyKey::Fn: return physical == PhysicalKey::Function;
  }
  return false;
}

std::optional<HotkeyKey> parse_hotkey_name(std::string_view name) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  std::string lower(name);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "fn" || lower == "function") return HotkeyKey::Fn;
  if (lower == "alt" || lower == "option") return HotkeyKey::Alt;
  if (lower == "left_alt" || lower == "left_option") return HotkeyKey::LeftAlt;
  if (lower == "altgr" || lower == "right_option") return HotkeyKey::RightAlt;
  if (lower == "ctrl" || lower == "control") return HotkeyKey::Ctrl;
  if (lower == "left_ctrl" || lower == "left_control") return HotkeyKey::LeftCtrl;
  if (lower == "shift") return HotkeyKey::Shift;
  if (lower == "cmd" || lower == "command" || lower == "meta") return HotkeyKey::Meta;
  return std::nullopt;
}

void HotkeyListenerState::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  value_.enabled = enabled;
}

void HotkeyListenerState::set_key(HotkeyKey key) {
  std::lock_guard lock(mutex_);
  value_.key = key;
}

HotkeyListenerState::Snapshot HotkeyListenerState::snapshot() const {
  std::lock_guard lock(mutex_);
  return value_;
}

HotkeyListenerState& hotkey_listener_state() {
  static HotkeyListenerState state;
  return state;
}

void set_hotkey_enabled_flag(bool enabled) { hotkey_listener_state().set_enabled(enabled); }

bool set_hotkey_from_name(std::string_view name) {
  auto key = parse_hotkey_name(name);
  if (!key) return false;
  hotkey_listener_state().set_key(*key);
  return true;
}

void handle_hotkey_key_event(HotkeyLatch& latch, const KeyEvent& event) {
  // Copy the two values and let go of the lock before emitting anything.
  const auto config = latch.config->snapshot();
  if (!config.enabled) return;
  if (event.kind != KeyEventKind::Press && event.kind != KeyEventKind::Release) return;
  if (!hotkey_matches(config.key, event.key)) return;
  if (event.kind == KeyEventKind::Press) {
    // A held key repeats its press; only the first one counts.
    if (latch.pressed) return;
    latch.pressed = true;
    (void)latch.app.events.emit("dictation-hotkey-down", nullptr);
  } else {
    if (!latch.pressed) return;
    latch.pressed = false;
    (void)latch.app.events.emit("dictation-hotkey-up", nullptr);
  }
}

}  // namespace ql::app
