#pragma once
// How the meeting settings commands write "settings.json": open the store
// among the program's settings stores, set the keys, save once.

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/settings_store.hpp"

namespace ql::meeting {

// "settings.json", or "Failed to get settings store: {}" with the store's
// error text.
Result<std::shared_ptr<SettingsStore>> open_meeting_settings_store(SettingsStores& settings);

// Saves the store; on failure the store's own error text, unchanged.
Result<void> save_meeting_settings_store(SettingsStore& store);

// Opens the store, sets each key to its value and saves once; the errors
// of the two calls above.
Result<void> store_meeting_settings(SettingsStores& settings,
                                    std::initializer_list<std::pair<std::string_view, nlohmann::json>> entries);

}  // namespace ql::meeting
