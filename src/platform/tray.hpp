#pragma once
// The tray icon and its menu (the notification area). Linux builds it on
// AppIndicator with the desktop host; tests and the simulated program use
// SimTray.

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace ql::platform {

struct TrayMenuItem {
  std::string id;     // "quit", "toggle_window", ...
  std::string label;  // as shown
  // A disabled item is shown greyed and cannot be chosen.
  bool enabled = true;
  // A line between groups of items; its id and label are not shown.
  bool separator = false;

  // A separator line.
  static TrayMenuItem line() { return TrayMenuItem{"", "", false, true}; }
  bool operator==(const TrayMenuItem&) const = default;
};

// The item the user chose.
struct TrayMenuEvent {
  std::string id;
};

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
};

struct TrayOptions {
  std::string id;  // "main_tray"
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  // Called on the tray's event thread for every menu choice / icon event.
  std::function<void(const TrayMenuEvent&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon with its menu and binds the handlers. Fails with the
  // facility's text when the icon or the menu cannot be built; creating a
  // second icon with the same id fails.
  virtual Result<void> create(TrayOptions options) = 0;
  // Replaces the menu with `menu` (its items, labels and enabled states).
  // Fails with the facility's text, or when no icon was created.
  virtual Result<void> set_menu(std::vector<TrayMenuItem> menu) = 0;
  // Whether the desktop shows tray icons at all. Without a host for them
  // the icon and its menu are nowhere to be seen, so the program must offer
  // its windows another way. Asking may take a moment (a bus round trip).
  virtual bool host_available() { return true; }
};

}  // namespace ql::platform
