#pragma once
// A private desktop for the windowed program: an Xvfb display, a session
// bus of its own (dbus-daemon), and, when asked, a StatusNotifier watcher
// with a registered host on that bus, as a desktop with a tray has, and a
// window manager (openbox) that places, frames and moves the windows and
// keeps the work area. The
// test talks to the program's tray icon over the bus the way the desktop's
// tray does: it reads the icon's properties, opens its menu's items and
// sends the icon's middle click.
//
// The process environment is not touched; env() gives what the program
// needs (DISPLAY, DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE=1).

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace ql::test {

// A tray icon registered with the watcher: the sender's bus name and the
// icon's object path.
struct TrayItem {
  std::string bus_name;
  std::string path;
};

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts the display and the bus; with `tray`, the watcher and its host;
  // with `window_manager`, openbox, once it has taken the screen (and the
  // display's one output named primary, as a desktop's display settings
  // do, so that the toolkit reads the work area).
  Result<void> start(int width, int height, bool tray, bool window_manager = false);

  const std::string& display() const { return xvfb_.display_name(); }
  const std::string& bus_address() const { return bus_address_; }
  // "NAME=value" entries to set for the program.
  std::map<std::string, std::string> env() const;

  // The tray icon registered with the watcher after the first `earlier`
  // ones (the first by default), waiting up to `timeout`.
  std::optional<TrayItem> wait_for_tray_item(std::chrono::milliseconds timeout, std::size_t earlier = 0);
  // How many registrations the watcher has taken so far.
  std::size_t tray_items_registered();
  // The watcher answers registrations and forgets them, as a tray that lost
  // them would, until its items have been asked for `asks` times.
  void lose_tray_registrations(int asks = 1);
  // A property of the icon (org.kde.StatusNotifierItem) as text.
  Result<std::string> tray_property(const TrayItem& item, const std::string& name);
  // The labels of the icon's menu items (dbusmenu), in order.
  Result<std::vector<std::string>> tray_menu_labels(const TrayItem& item);
  // Clicks the menu item whose label is `label`, as the tray would.
  Result<void> click_tray_menu_item(const TrayItem& item, const std::string& label);
  // The icon's middle click.
  Result<void> middle_click_tray_icon(const TrayItem& item);

  struct Watcher;

 private:
  TempDir dir_;
  XvfbServer xvfb_;
  pid_t bus_pid_ = -1;
  pid_t wm_pid_ = -1;
  std::string bus_address_;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace ql::test
