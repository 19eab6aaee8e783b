#include "meeting/settings_writes.hpp"

#include "app/settings_values.hpp"

namespace ql::meeting {

Result<std::shared_ptr<SettingsStore>> open_meeting_settings_store(SettingsStores& settings) {
  auto store = app::open_app_settings_file(settings, "settings.json");
  if (!store) return fail("Failed to get settings store: " + store.error().message);
  return store;
}

Result<void> save_meeting_settings_store(SettingsStore& store) {
  try {
    return store.save();
  } catch (const nlohmann::json::exception& e) {
    // Only a text that is not valid UTF-8 cannot be written out.
    return fail(e.what());
  }
}

Result<void> store_meeting_settings(SettingsStores& settings,
                                    std::initializer_list<std::pair<std::string_view, nlohmann::json>> entries) {
  auto store = QL_TRY(open_meeting_settings_store(settings));
  for (const auto& [key, value] : entries) store->set(key, value);
  return save_meeting_settings_store(*store);
}

}  // namespace ql::meeting
