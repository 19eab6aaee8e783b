#pragma once
// The program's icon, built in from the tree's hicolor icons
// (packaging/linux/icons): the window icon, and the tray icon's file.

#include <string_view>
#include <vector>

namespace ql::config {

// PNG images of the icon, smallest first (16 to 256 pixels square).
const std::vector<std::string_view>& app_icon_pngs();
// The largest of them.
std::string_view app_icon_png();

}  // namespace ql::config
