#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/desktop_windows.hpp"

namespace ql::platform {

Result<std::filesystem::path> read_process_image_path(std::uint32_t process_id) {
  if (process_id == 0) return fail("No such process");
  std::error_code ec;
  auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", process_id), ec);
  if (ec) return fail(ec.message());
  // The kernel marks a program file that was replaced or removed since the
  // process started; the name is still the program's.
  std::string text = target.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.erase(text.size() - kDeleted.size());
  if (text.empty()) return fail("The process has no program file");
  return std::filesystem::path(text);
}

}  // namespace ql::platform
