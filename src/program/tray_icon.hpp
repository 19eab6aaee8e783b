#pragma once
// The program's icon for the tray. A tray host looks the icon's name up in
// its own icon theme, which holds neither a build folder's program nor, for
// a host started with another XDG data home, the user's own icons; so the
// icon is a file "<name>.png" in a folder of the data folder, which the item
// names as its icon theme path. It also goes into the user's icon theme
// (the XDG data home's hicolor icons), where the desktop finds it for the
// windows by name.

#include <filesystem>
#include <string>

namespace ql::program {

// An empty name (the theme's generic icon) when it cannot be written; no
// folder when only the theme's copy could be.
struct TrayIcon {
  std::string name;
  std::filesystem::path folder;
};

// Writes the icon where it is missing or differs, and says what the tray
// item names. Failures are logged.
TrayIcon tray_icon();

}  // namespace ql::program
