#pragma once
// SimTray: the tray for tests and the simulated program. Records what was
// created; the test (or the terminal of the simulated program) chooses
// menu items and sends icon events, delivered on the calling thread.

#include <mutex>
#include <optional>

#include "platform/tray.hpp"

namespace ql::platform {

class SimTray final : public Tray {
 public:
  Result<void> create(TrayOptions options) override;
  Result<void> set_menu(std::vector<TrayMenuItem> menu) override;

  bool host_available() override;
  // What host_available() answers (true unless set).
  void set_host_available(bool available);

  // The next create fails with `text`.
  void fail_next_create(std::string text);
  bool created() const;
  std::optional<TrayOptions> options() const;
  int menu_updates() const;

  // Delivers a menu choice / icon event to the bound handler, as the
  // tray's event thread would. False when no tray is created, or when the
  // menu shows the item disabled.
  bool choose(const std::string& item_id);
  bool send_icon_event(TrayIconEvent event);

 private:
  mutable std::mutex mutex_;
  std::optional<TrayOptions> options_;
  std::optional<std::string> failure_;
  int menu_updates_ = 0;
  bool host_available_ = true;
};

}  // namespace ql::platform
