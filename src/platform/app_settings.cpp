/*
 * Joins a file name to the application data folder and opens the result through the given stores,
 * failing before the open when no folder resolves.
 */
#include "platform/app_settings.hpp"

#include "core/paths.hpp"

namespace ql::platform {

Result<std::shared_ptr<SettingsStore>> open_app_settings_file(SettingsStores& stores, std::string_view file_name) {
  auto dir = app_data_dir();
  if (!dir) return fail("could not resolve the application data folder");
  return stores.open(*dir / file_name);
}

Result<std::shared_ptr<SettingsStore>> open_app_settings_file(AppHandle& app, std::string_view file_name) {
  return open_app_settings_file(app.settings, file_name);
}

}  // namespace ql::platform
