#include "app/settings_values.hpp"

namespace ql::app {

Result<std::optional<nlohmann::json>> read_settings_value(SettingsStores& settings, std::string_view key) {
  auto store = QL_TRY(open_app_settings_file(settings, "settings.json"));
  return store->get(key);
}

Result<void> write_settings_value(SettingsStores& settings, std::string_view key, nlohmann::json value) {
  auto store = QL_TRY(open_app_settings_file(settings, "settings.json"));
  store->set(key, std::move(value));
  try {
    return store->save();
  } catch (const nlohmann::json::exception& e) {
    // A text value that is not valid UTF-8 cannot be written out.
    return fail(e.what());
  }
}

}  // namespace ql::app
