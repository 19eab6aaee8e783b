#pragma once
// The two switches that decide what a finished recording gets from the
// language model: a title (`auto_generate_titles`, on unless switched off)
// and a summary of the default type (`auto_summarize`, off unless switched
// on). Kept only in "settings.json"; every read sees the last saved value.
// A stored value that is not a JSON boolean reads as the default.

#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"

namespace ql::llm {

// Errors: the settings store's text.
Result<bool> read_auto_summarize(SettingsStores& settings);
Result<bool> read_auto_generate_titles(SettingsStores& settings);

// Stores the switch, saves the store and logs "Auto-summarize enabled" (or
// "disabled"), respectively "Auto-generate titles ...". Errors: the
// settings store's text (nothing is logged then).
Result<void> set_auto_summarize(SettingsStores& settings, bool enabled);
Result<void> set_auto_generate_titles(SettingsStores& settings, bool enabled);

// A boolean key of "settings.json": its value when it holds a JSON boolean,
// else `fallback`. Errors: the settings store's text.
Result<bool> read_bool_setting(SettingsStores& settings, std::string_view key, bool fallback);

}  // namespace ql::llm
