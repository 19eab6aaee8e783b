/*
 * Holds the tray as plain state behind one mutex, with no desktop involved. create() stores the
 * options and set_menu() replaces the menu inside them, while choose() and send_icon_event() play
 * the user by calling the handlers stored there. Those three report failure or false until a
 * create() has succeeded.
 */
#include "platform/sim/sim_tray.hpp"

namespace ql::platform {

Result<void> SimTray::create(TrayOptions options) {
  std::lock_guard lock(mutex_);
  // The prepared failure is used up here, so it hits one create() and a retry can succeed.
  if (failure_) return fail(*std::exchange(failure_, std::nullopt));
  if (options_) return fail("tray icon " + options.id + " already exists");
  options_ = std::move(options);
  return {};
}

Result<void> SimTray::set_menu(std::vector<TrayMenuItem> menu) {
  std::lock_guard lock(mutex_);
  if (!options_) return fail("tray icon not created");
  options_->menu = std::move(menu);
  ++menu_updates_;
  return {};
}

void SimTray::fail_next_create(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

bool SimTray::created() const {
  std::lock_guard lock(mutex_);
  return options_.has_value();
}

std::optional<TrayOptions> SimTray::options() const {
  std::lock_guard lock(mutex_);
  return options_;
}

int SimTray::menu_updates() const {
  std::lock_guard lock(mutex_);
  return menu_updates_;
}

bool SimTray::choose(const std::string& item_id) {
  std::function<void(const TrayMenuEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!options_ || !options_->on_menu) return false;
    // A greyed item cannot be clicked.
    for (const auto& item : options_->menu)
      if (item.id == item_id && (!item.enabled || item.separator)) return false;
    // Copied so that the call below runs without the lock: mutex_ is not recursive, and a handler
    // calling set_menu() would deadlock.
    handler = options_->on_menu;
  }
  handler(TrayMenuEvent{item_id});
  return true;
}

bool SimTray::send_icon_event(TrayIconEvent event) {
  std::function<void(const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!options_ || !options_->on_icon) return false;
    handler = options_->on_icon;
  }
  handler(event);
  return true;
}

bool SimTray::host_available() {
  std::lock_guard lock(mutex_);
  return host_available_;
}

void SimTray::set_host_available(bool available) {
  std::lock_guard lock(mutex_);
  host_available_ = available;
}

}  // namespace ql::platform
