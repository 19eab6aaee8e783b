#include "app/menu_bar_mode.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/settings_values.hpp"
#include "core/logger.hpp"

namespace ql::app {
namespace {

using FlagCell = SharedCell<bool> AppState::*;

constexpr const char* kMenuBarSettingsFile = "settings.json";
constexpr const char* kMenuBarWindow = "main";

// Writes `key` to the settings file, then the flag. REQUIRES: the AppState
// mutex held by the caller (`state` is its locked record). A failure leaves
// the flag and the store's in-memory value as they were, so that the flag,
// the file and what a later save of another key writes all agree.
Task<Result<void>> store_then_set_flag(SettingsStores& settings, AppState& state, FlagCell cell, std::string_view key,
                                       bool value) {
  auto store = open_app_settings_file(settings, kMenuBarSettingsFile);
  if (!store) co_return fail(fmt::format("Failed to get settings store: {}", store.error().message));
  const std::optional<nlohmann::json> before = (*store)->get(key);
  (*store)->set(key, value);
  if (auto saved = (*store)->save(); !saved) {
    if (before) {
      (*store)->set(key, *before);
    } else {
      (*store)->remove(key);
    }
    co_return std::unexpected(saved.error());
  }
  co_await (state.*cell)->set(value);
  co_return Result<void>{};
}

Task<bool> read_flag(std::shared_ptr<SharedAppState> shared, FlagCell cell) {
  auto state = co_await shared->lock();
  co_return co_await ((*state).*cell)->get();
}

}  // namespace

Task<Result<void>> set_menu_bar_mode(platform::Shell& shell, SettingsStores& settings,
                                     std::shared_ptr<SharedAppState> shared, bool enabled) {
  QL_INFO("[MenuBarMode]", "Setting menu bar mode to: {}", enabled);
  auto state = co_await shared->lock();
  auto stored = co_await store_then_set_flag(settings, *state, &AppState::menu_bar_mode, "menu_bar_mode", enabled);
  if (!stored) co_return stored;
  if (!shell.has_window(kMenuBarWindow)) co_return Result<void>{};
  // Hidden or shown again even when it already is; the tray's show/hide
  // label catches up at its next rebuild.
  if (enabled) {
    (void)shell.hide(kMenuBarWindow);
    QL_INFO("[MenuBarMode]", "Hiding recorder bar");
  } else {
    (void)shell.show(kMenuBarWindow);
    QL_INFO("[MenuBarMode]", "Showing window (menu bar mode disabled)");
  }
  co_return Result<void>{};
}

Task<Result<void>> set_hide_dock_icon(SettingsStores& settings, std::shared_ptr<SharedAppState> shared, bool enabled) {
  QL_INFO("[DockIcon]", "Setting hide dock icon to: {}", enabled);
  auto state = co_await shared->lock();
  co_return co_await store_then_set_flag(settings, *state, &AppState::hide_dock_icon, "hide_dock_icon", enabled);
}

Task<void> set_window_manually_shown(std::shared_ptr<SharedAppState> shared, bool manually_shown) {
  auto state = co_await shared->lock();
  co_await state->window_manually_shown->set(manually_shown);
}

Task<bool> get_menu_bar_mode(std::shared_ptr<SharedAppState> shared) {
  return read_flag(std::move(shared), &AppState::menu_bar_mode);
}

Task<bool> get_hide_dock_icon(std::shared_ptr<SharedAppState> shared) {
  return read_flag(std::move(shared), &AppState::hide_dock_icon);
}

Task<bool> get_window_manually_shown(std::shared_ptr<SharedAppState> shared) {
  return read_flag(std::move(shared), &AppState::window_manually_shown);
}

}  // namespace ql::app
