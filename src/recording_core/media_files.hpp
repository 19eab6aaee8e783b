#pragma once
// Looking for recorded media in an output folder.

#include <filesystem>

#include "core/error.hpp"

namespace ql::recording_core {

// True when `dir` itself (not its sub-folders) holds a regular file (not a
// folder, not a symbolic link) with more than zero bytes whose extension is
// exactly "mp4", "mov", "m4a" or "wav" in lower case. Entries are taken in
// the order the system lists them and the probe stops at the first match.
// Fails with the system's error text when the folder cannot be listed or an
// entry (or a matching entry's metadata) cannot be read. Changes nothing on disk.
Result<bool> dir_has_nonempty_media_file(const std::filesystem::path& dir);

}  // namespace ql::recording_core
