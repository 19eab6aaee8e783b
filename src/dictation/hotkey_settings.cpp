/*
 * Each setter changes the callback's live state first and writes the store second, so after a
 * failed write the running listener and the stored value differ. The getters read the store afresh
 * on each call.
 */
#include "dictation/hotkey_settings.hpp"

#include "app/hotkey_callback.hpp"
#include "app/settings_values.hpp"

namespace ql::dictation {

Result<void> set_dictation_hotkey_enabled(SettingsStores& settings, bool enabled) {
  app::set_hotkey_enabled_flag(enabled);
  return app::write_settings_value(settings, "dictation_hotkey_enabled", enabled);
}

bool get_dictation_hotkey_enabled(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, "dictation_hotkey_enabled");
  // The read must succeed, find a value and find a boolean; a stored text "false" fails the last
  // test and gives true.
  if (stored && *stored && (*stored)->is_boolean()) return (*stored)->get<bool>();
  return true;
}

Result<void> set_dictation_hotkey(SettingsStores& settings, const std::string& hotkey) {
  if (!app::set_hotkey_from_name(hotkey)) return fail(std::string(kUnsupportedHotkey));
  return app::write_settings_value(settings, "dictation_hotkey", hotkey);
}

std::string get_dictation_hotkey(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, "dictation_hotkey");
  if (stored && *stored && (*stored)->is_string()) return (*stored)->get<std::string>();
  return app::current_hotkey_name();
}

}  // namespace ql::dictation
