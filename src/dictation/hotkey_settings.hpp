#pragma once
// The front end's four hot-key commands: switching the dictation hot-key on
// and off and choosing its key. A setter changes what the listener does at
// once and then stores the choice in "settings.json"; a getter answers what
// is stored.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::dictation {

inline constexpr std::string_view kUnsupportedHotkey =
    "Unsupported hotkey. Supported values: fn, option, left_option, right_option, control, left_control, shift, "
    "command";

// The listener follows `enabled` at once; then "dictation_hotkey_enabled"
// is stored. Errors: the store cannot be opened or saved (its text); the
// listener has changed all the same.
Result<void> set_dictation_hotkey_enabled(SettingsStores& settings, bool enabled);
// The stored bool; true when absent, of another type, or the store cannot
// be opened.
bool get_dictation_hotkey_enabled(SettingsStores& settings);

// An unsupported name fails with kUnsupportedHotkey and changes nothing.
// Otherwise the listener uses the key at once and "dictation_hotkey" stores
// `hotkey` exactly as given (untrimmed, in the caller's case). Errors as
// set_dictation_hotkey_enabled.
Result<void> set_dictation_hotkey(SettingsStores& settings, const std::string& hotkey);
// The stored text as stored; the listener's current key's canonical name
// when nothing (or not a text) is stored or the store cannot be opened.
std::string get_dictation_hotkey(SettingsStores& settings);

}  // namespace ql::dictation
