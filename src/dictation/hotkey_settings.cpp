#include "dictation/hotkey_settings.hpp"

#include "app/hotkey_callback.hpp"
#include "app/settings_values.hpp"

namespace ql::dictation {

Result<void> set_dictation_hotkey_enabled(platform::AppHandle& app, bool enabled) {
  app::set_hotkey_enabled_flag(enabled);
  return app::write_settings_value(app, "dictation_hotkey_enabled", enabled);
}

bool get_dictation_hotkey_enabled(platform::AppHandle& app) {
  auto stored = app::read_settings_value(app, "dictation_hotkey_enabled");
  if (stored && *stored && (*stored)->is_boolean()) return (*stored)->get<bool>();
  return true;
}

Result<void> set_dictation_hotkey(platform::AppHandle& app, const std::string& hotkey) {
  if (!app::set_hotkey_from_name(hotkey)) return fail(std::string(kUnsupportedHotkey));
  return app::write_settings_value(app, "dictation_hotkey", hotkey);
}

std::string get_dictation_hotkey(platform::AppHandle& app) {
  auto stored = app::read_settings_value(app, "dictation_hotkey");
  if (stored && *stored && (*stored)->is_string()) return (*stored)->get<std::string>();
  return app::current_hotkey_name();
}

}  // namespace ql::dictation
