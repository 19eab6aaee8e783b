#pragma once
// Reading and writing single keys of the settings-store files kept in the
// application data folder ("settings.json", "startup_health.json").

#include <memory>
#include <optional>
#include <string_view>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"
#include "platform/app_settings.hpp"

namespace ql::app {

// Opens a settings file of the application data folder (platform layer).
using platform::open_app_settings_file;

// A copy of one key of "settings.json"; nullopt when the key is absent; an
// error text when the store cannot be opened.
Result<std::optional<nlohmann::json>> read_settings_value(SettingsStores& settings, std::string_view key);

// Sets one key of "settings.json" and saves the file; an error text when
// the store cannot be opened or saved (the in-memory value is then already
// set).
Result<void> write_settings_value(SettingsStores& settings, std::string_view key, nlohmann::json value);

}  // namespace ql::app
