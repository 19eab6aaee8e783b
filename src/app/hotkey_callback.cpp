/*
 * Turns raw keyboard events into hot-key down and up events, using a key and an enabled flag that
 * can change while the listener runs. Setters write the process-wide state under its mutex, and
 * handle_hotkey_key_event copies it afresh for each event. Whether a down is outstanding is kept
 * apart from that, in the listener's own latch.
 */
#include "app/hotkey_callback.hpp"

#include <string>
#include <utility>

#include "core/text.hpp"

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
  // Reached only by a value outside the enumerators; with no default label the compiler can warn
  // about a key added to the enum but not here.
  return false;
}

std::optional<HotkeyKey> parse_hotkey_name(std::string_view name) {
  static constexpr std::pair<std::string_view, HotkeyKey> kAccepted[] = {
      {"option", HotkeyKey::Alt},         {"alt", HotkeyKey::Alt},
      {"left_option", HotkeyKey::LeftAlt}, {"left_alt", HotkeyKey::LeftAlt},
      {"right_option", HotkeyKey::RightAlt}, {"altgr", HotkeyKey::RightAlt},
      {"control", HotkeyKey::Ctrl},       {"ctrl", HotkeyKey::Ctrl},
      {"left_control", HotkeyKey::LeftCtrl}, {"left_ctrl", HotkeyKey::LeftCtrl},
      {"shift", HotkeyKey::Shift},        {"command", HotkeyKey::Meta},
      {"cmd", HotkeyKey::Meta},           {"meta", HotkeyKey::Meta},
      {"fn", HotkeyKey::Fn},              {"function", HotkeyKey::Fn}};
  // Normalised once, so the table needs lower-case spellings only: " Left_Alt " becomes "left_alt"
  // and gives LeftAlt, while "left alt" matches nothing.
  const std::string lower = text::unicode_lower(text::trim_white_space(name));
  for (const auto& [accepted, key] : kAccepted)
    if (lower == accepted) return key;
  return std::nullopt;
}

// Each name returned here is also in parse_hotkey_name's table, so a name read out can be stored
// again; "cmd" comes back as "command".
std::string_view hotkey_canonical_name(HotkeyKey key) {
  switch (key) {
    case HotkeyKey::Alt: return "option";
    case HotkeyKey::LeftAlt: return "left_option";
    case HotkeyKey::RightAlt: return "right_option";
    case HotkeyKey::Ctrl: return "control";
    case HotkeyKey::LeftCtrl: return "left_control";
    case HotkeyKey::Shift: return "shift";
    case HotkeyKey::Meta: return "command";
    case HotkeyKey::Fn: return "fn";
  }
  return "option";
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
  // Initialised once even when threads race to the first call, as C++ guarantees for a local
  // static.
  static HotkeyListenerState state;
  return state;
}

std::string current_hotkey_name() { return std::string(hotkey_canonical_name(hotkey_listener_state().snapshot().key)); }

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
    // Set before the emit, whose result is dropped: after a failed emit the release still sends
    // its up.
    latch.pressed = true;
    (void)latch.events.emit("dictation-hotkey-down", nullptr);
  } else {
    // A key pressed while the hot-key was disabled set no latch, so its release after enabling
    // sends no up.
    if (!latch.pressed) return;
    latch.pressed = false;
    (void)latch.events.emit("dictation-hotkey-up", nullptr);
  }
}

}  // namespace ql::app
