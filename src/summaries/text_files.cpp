/*
 * Gives file reads and writes the operating system's wording for their errors, and tells an absent
 * file from a failed read by probing its metadata first.
 */
#include "summaries/text_files.hpp"

#include <cerrno>

#include "core/fs_util.hpp"
#include "core/text.hpp"
#include "recordings/path_safety.hpp"

namespace ql::summaries {

Result<std::optional<std::string>> read_text_file_if_present(const std::filesystem::path& path) {
  // A file that vanishes after this check is a read error, not none.
  if (!recordings::metadata_readable(path)) return std::optional<std::string>{};
  auto bytes = read_file_raw(path);
  if (!bytes) return fail(os_error_text(bytes.error()));
  if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*bytes));
}

Result<void> replace_text_file(const std::filesystem::path& path, std::string_view bytes) {
  auto written = write_file_atomically_raw(path, bytes);
  if (!written) return fail(os_error_text(written.error().error_number));
  return {};
}

}  // namespace ql::summaries
