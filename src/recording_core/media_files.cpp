#include "recording_core/media_files.hpp"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

namespace ql::recording_core {

namespace {

// The text after the last dot of the file name; none for names without a
// dot, names whose only dot leads ("..", ".mp4"), and "..".
std::string_view extension_of(std::string_view name) {
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_media_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 4> kMedia{"mp4", "mov", "m4a", "wav"};
  for (auto m : kMedia)
    if (ext == m) return true;
  return false;
}

std::unexpected<Error> os_error(const std::error_code& ec) { return fail(ec.message()); }

}  // namespace

Result<bool> dir_has_nonempty_media_file(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return os_error(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return os_error(ec);
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    if (!is_media_extension(extension_of(name))) continue;
    // symlink_status does not follow links, so a link never counts.
    const auto status = entry.symlink_status(ec);
    if (ec) return os_error(ec);
    if (!fs::is_regular_file(status)) continue;
    const auto size = fs::file_size(entry.path(), ec);
    if (ec) return os_error(ec);
    if (size > 0) return true;
  }
  if (ec) return os_error(ec);
  return false;
}

}  // namespace ql::recording_core
