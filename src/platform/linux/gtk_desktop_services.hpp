#pragma once
// The desktop host's tray icon (AppIndicator), notifications (libnotify)
// and dialogs (GTK), behind the platform interfaces. The tray and the
// dialogs live on the window shell's user-interface thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/runtime.hpp"
#include "platform/dialogs.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/notifications.hpp"
#include "platform/tray.hpp"

namespace ql::platform {

class AppIndicatorTray final : public Tray {
 public:
  // `icon` names the icon in the desktop's icon theme; empty: the theme's
  // microphone icon. Menu choices are handed to the runtime, never
  // run on the user-interface thread (a handler may wait for the shell).
  // AppIndicator reports no click on the icon but the middle one, which
  // chooses the menu's first item; on_icon is never called.
  //
  // The tray takes the session bus before it makes the icon and holds it
  // while it lives. A few seconds after making the icon it looks for it
  // among the StatusNotifier watcher's items, and makes it again (up to
  // four times in all) while it is not there; without a watcher it
  // checks nothing.
  //
  // `icon_folder`, when given, holds the icon as a file "<icon>.png" and is
  // handed to the desktop's tray as the item's icon theme path: a tray host
  // looks the name up in its own icon theme, which need not hold the
  // program's data folder (another XDG data home, a system-wide host).
  AppIndicatorTray(UiRunner ui, Runtime& runtime, std::string icon, std::filesystem::path icon_folder = {});
  ~AppIndicatorTray() override;
  Result<void> create(TrayOptions options) override;
  Result<void> set_menu(std::vector<TrayMenuItem> menu) override;
  // A StatusNotifier host registered on the session bus, or an XEmbed
  // system tray on the display (where AppIndicator falls back to an icon of
  // its own).
  bool host_available() override;

  struct State;

 private:
  UiRunner ui_;
  std::shared_ptr<State> state_;
};

class LibnotifyNotifications final : public Notifications {
 public:
  explicit LibnotifyNotifications(std::string app_name);
  Result<void> show(const Notification& notification) override;

 private:
  std::mutex mutex_;
  std::string app_name_;
};

class GtkDialogs final : public Dialogs {
 public:
  // A chooser is transient for the window its options name, as `windows`
  // finds it.
  GtkDialogs(UiRunner ui, UiWindowFinder windows) : ui_(std::move(ui)), windows_(std::move(windows)) {}
  Result<void> message(const std::string& title, const std::string& text, MessageKind kind) override;
  Result<bool> ask(const std::string& title, const std::string& text, MessageKind kind) override;
  Result<std::vector<std::filesystem::path>> pick_files(const FileDialogOptions& options) override;
  Result<std::optional<std::filesystem::path>> pick_folder(const FileDialogOptions& options) override;

 private:
  UiRunner ui_;
  UiWindowFinder windows_;
};

}  // namespace ql::platform
