#pragma once
// Opening the key-value settings files kept in the application data folder
// ("settings.json", "startup_health.json") through the handle's shared
// stores, so every subsystem reaches the one in-memory instance per file.

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"

namespace ql::platform {

// Opens `file_name` in the application data folder. Errors: no application
// data folder resolves, or the store cannot be opened (its text). Safe for
// concurrent use.
Result<std::shared_ptr<SettingsStore>> open_app_settings_file(SettingsStores& stores, std::string_view file_name);
// The same through the handle's stores.
Result<std::shared_ptr<SettingsStore>> open_app_settings_file(AppHandle& app, std::string_view file_name);

}  // namespace ql::platform
