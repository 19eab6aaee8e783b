// Reads and writes one boolean in the settings file, opening the store anew on each call.
#define QL_LOG_TARGET "quillory_recorder_lib::meeting::audio"
#include "meeting/virtual_mic_setting.hpp"

#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::meeting {
namespace {

constexpr const char* kKey = "avoid_virtual_meeting_mics";

}  // namespace

Result<bool> get_avoid_virtual_meeting_mics(SettingsStores& settings) {
  auto store = QL_TRY(app::open_app_settings_file(settings, "settings.json"));
  auto value = store->get(kKey);
  // Only a stored JSON false gives false: the string "false" or the number 0 fails is_boolean and
  // reads as true.
  return value && value->is_boolean() ? value->get<bool>() : true;
}

Result<void> set_avoid_virtual_meeting_mics(SettingsStores& settings, bool enabled) {
  auto store = QL_TRY(app::open_app_settings_file(settings, "settings.json"));
  store->set(kKey, enabled);
  QL_TRY(store->save());
  QL_INFO("", "avoid_virtual_meeting_mics set to: {}", enabled);
  return {};
}

}  // namespace ql::meeting
