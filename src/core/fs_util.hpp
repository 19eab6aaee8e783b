#pragma once
// File helpers shared by everything that stores files that matter.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql {

// The system's text for an error number followed by the number, as in
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// Where write_file_atomically_raw stopped and the system's error number.
struct AtomicWriteFailure {
  enum class Step { write, replace } step = Step::write;
  int error_number = 0;
};

// Writes `bytes` to a temporary file in the same folder, flushes it to disk
// and renames it over `path`, so a crash leaves either the old or the new
// file, never a torn one. Creates missing parent folders.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same without creating parent folders, failing with the step and the
// error number instead of a text, for callers that word their own errors.
std::expected<void, AtomicWriteFailure> write_file_atomically_raw(const std::filesystem::path& path,
                                                                  std::string_view bytes);

// Whether `name` (a file name) is that of the temporary file an atomic
// write makes beside its file: "<file name>.tmp-" and 16 hex digits. A
// process killed between the write and the rename leaves it behind.
bool is_atomic_write_temporary_name(std::string_view name);

// When `path` itself (a symbolic link is not followed) was made, where its
// file system keeps that (ext4, XFS, Btrfs and tmpfs do), or nullopt. Unlike
// the change time, it does not move when entries are added to or removed
// from a folder.
std::optional<std::filesystem::file_time_type> made_time(const std::filesystem::path& path);

// Opens `path` for reading only when it is a regular file, and never waits
// in open() for it: a FIFO or a device given a file's name (a media file, a
// model) would otherwise hold its reader until someone writes to it. The
// open is non-blocking and the type is checked on the open descriptor, so a
// file swapped after a check cannot slip through; the descriptor is then put
// back in blocking mode. Gives the descriptor (close-on-exec, the caller
// closes it) or the error number: EISDIR for a folder, EINVAL for anything
// else that is not a regular file, open()'s or fstat()'s own otherwise.
std::expected<int, int> open_regular_file_for_reading(const std::filesystem::path& path);
// The same refusal in words for a user: "{path} is a folder, not a file" or
// "{path} is not a regular file", else the system's text for `error_number`.
std::string regular_file_open_error_text(const std::filesystem::path& path, int error_number);

// Reads a whole file. Error text names the path and the system's reason; a
// folder or anything that is not a regular file (a FIFO, a device) is
// refused at once, without blocking on it.
Result<std::string> read_file(const std::filesystem::path& path);
// The same, failing with the system's error number: a folder gives EISDIR,
// anything else that is not a regular file EINVAL.
std::expected<std::string, int> read_file_raw(const std::filesystem::path& path);

// Where a path really leads: its symbolic links, "." and ".." resolved as far
// as it exists, the rest appended as written; only lexically normalised when
// it cannot be resolved at all. Touches the file system.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// True when `path` lies strictly below `folder`, component by component,
// both as given (a trailing separator is ignored). Pure text: compare
// resolved_path forms to judge where a file really is.
bool path_strictly_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// The one test of "inside these folders" for every check that admits a path
// (where recordings may be put, and what may be played from there): the
// resolved path lies strictly below the resolved form of one of `folders`.
// So a folder that is a symbolic link to another disk is judged by where it
// leads, the same way when it is chosen and when its files are played.
bool resolves_below_any(const std::filesystem::path& path, std::span<const std::filesystem::path> folders);

}  // namespace ql
