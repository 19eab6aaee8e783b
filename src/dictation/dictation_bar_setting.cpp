/*
 * Writes one settings key and then mirrors it on the dictation window, parking an open error in
 * `stored` so that the window call still runs.
 */
#include "dictation/dictation_bar_setting.hpp"

#include "window/presenters.hpp"
#include "app/settings_values.hpp"

namespace ql::dictation {
namespace {
constexpr const char* kBarAlwaysVisibleKey = "dictation_bar_always_visible";
}

Result<void> set_dictation_bar_always_visible(const window::WindowServices& window, bool enabled) {
  Result<void> stored;
  if (auto store = app::open_app_settings_file(window.settings, "settings.json")) {
    (*store)->set(kBarAlwaysVisibleKey, enabled);
    QL_TRY((*store)->save());
  } else {
    stored = std::unexpected(store.error());
  }
  QL_TRY(enabled ? window::ensure_dictation_window(window.shell) : window::hide_dictation_window(window.shell));
  return stored;
}

bool get_dictation_bar_always_visible(SettingsStores& settings) {
  auto stored = app::read_settings_value(settings, kBarAlwaysVisibleKey);
  // Read succeeded, key present, value a bool: the order matters, since get<bool>() throws on a
  // text such as "true".
  return stored && *stored && (*stored)->is_boolean() && (*stored)->get<bool>();
}

}  // namespace ql::dictation
