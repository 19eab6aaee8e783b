#include "program/tray_icon.hpp"

#include <string_view>
#include <system_error>

#include "config/app_icon.hpp"
#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"

namespace ql::program {
namespace {

namespace fs = std::filesystem;

// Writes `png` to `file` unless it already holds it.
Result<void> write_icon(const fs::path& file, std::string_view png) {
  if (auto present = read_file(file); present && *present == png) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  return write_file_atomically(file, png);
}

}  // namespace

TrayIcon tray_icon() {
  TrayIcon icon;
  const std::string name(kAppIdentifier);
  const std::string_view png = config::app_icon_png();
  if (auto data = data_home()) {
    const fs::path file = *data / "icons" / "hicolor" / "256x256" / "apps" / (name + ".png");
    if (auto written = write_icon(file, png); written) icon.name = name;
    else QL_WARN("[Tray]", "Cannot write the tray icon: {}", written.error().message);
  }
  if (auto app = app_data_dir()) {
    const fs::path folder = *app / "tray-icon";
    if (auto written = write_icon(folder / (name + ".png"), png); !written) {
      QL_WARN("[Tray]", "Cannot write the tray icon: {}", written.error().message);
      return icon;
    }
    // The path as the tray library makes it absolute, so that its own
    // look-up finds it (see AppIndicatorTray).
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    icon.name = name;
    icon.folder = ec ? folder : canonical;
  }
  return icon;
}

}  // namespace ql::program
