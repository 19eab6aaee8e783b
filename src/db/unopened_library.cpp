/*
 * Builds one fixed message around the file's path; it neither opens nor checks the file, so the
 * caller must already know that opening failed and that the file was left in place.
 */
#include "db/unopened_library.hpp"

#include <fmt/format.h>

namespace ql::db {

std::string unopened_library_text(const std::filesystem::path& file) {
  return fmt::format(
      "Your library could not be opened: its file is damaged, is not a library file, or cannot be read. It is "
      "kept as it was, at {}, and your recordings' audio files are untouched. Until it opens, no recording can "
      "be listed, saved or searched. To start again with an empty library, quit Quillory Dozovoza, move that "
      "file to another folder (keep it: it may still be recovered), and start the program again.",
      file.string());
}

}  // namespace ql::db
