#pragma once
// File helpers shared by everything that stores files that matter.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql {

// Writes `bytes` to a temporary file in the same folder, flushes it to disk
// and renames it over `path`, so a crash leaves either the old or the new
// file, never a torn one. Creates missing parent folders.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file. Error text names the path and the system's reason; a
// folder or anything that is not a regular file (a FIFO, a device) is
// refused at once, without blocking on it.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace ql
