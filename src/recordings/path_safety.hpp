#pragma once
// Path helpers shared by the storage layout and the guarded deletions: the
// text forms of paths used in messages, the check applied to every name that
// becomes one component of a path, component-wise containment, and the two
// file-system operations that may remove whole trees (recursive delete and
// move), both confined to the recordings roots.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/error.hpp"

namespace ql::recordings {

namespace fs = std::filesystem;

// The path as UTF-8 text; byte sequences that are not valid UTF-8 become
// U+FFFD.
std::string path_text(const fs::path& path);

// The quoted, escaped form used in messages and log lines: enclosed in double
// quotes, with backslashes, quotes and control characters escaped.
std::string quoted_path(const fs::path& path);
std::string quoted_text(std::string_view text);

// Checks a name that is about to become one component of a path (a recording
// id, a project folder name). Refuses the empty name, "." and "..", any name
// holding "/", "\" or NUL, and absolute paths. `what` names the value in the
// message ("recording id", "project folder name").
Result<void> check_folder_name(std::string_view name, std::string_view what);

// The last normal component of `path` as text ("abc" for "/r/abc/"), or
// nullopt when the path ends in "..", is a root, or is empty.
std::optional<std::string> last_name(const fs::path& path);

// Component-wise prefix test: true when `inner` equals `outer` or lies below
// it. Components compare exactly (letter case included); "." components and
// trailing separators are ignored. Pure text, touches no file.
bool path_within(const fs::path& inner, const fs::path& outer);

// Same components (ignoring "." and trailing separators).
bool same_path(const fs::path& a, const fs::path& b);

// True when the path's metadata can be read, following links (a dangling
// link or an unreadable path gives false).
bool metadata_readable(const fs::path& path);

// True when the entry itself (not what it points to) is a symbolic link.
bool is_symlink_entry(const fs::path& path);

// Removes the directory `folder` and everything inside it, only when it lies
// strictly below one of `roots`: the folder path must lie below a root as
// given (or that root's canonical form), no component between that root and
// the folder may be a symbolic link (the folder itself included), and the
// folder's canonical form must lie strictly below the root's canonical form.
// A refusal deletes nothing. Returns the number of entries removed.
Result<std::uintmax_t> remove_tree_under_roots(const fs::path& folder,
                                               std::span<const fs::path> roots);
// The checks of remove_tree_under_roots alone: the canonical folder it
// would remove, or its refusal. Removes nothing.
Result<fs::path> check_tree_under_roots(const fs::path& folder, std::span<const fs::path> roots);

// Renames `from` to `to` (the default is std::filesystem::rename).
using Renamer = std::function<void(const fs::path& from, const fs::path& to, std::error_code& ec)>;

// Moves a file or folder. When a plain rename is impossible because the two
// paths lie on different file systems, copies the tree (links copied as
// links) and then removes the source, except when the source is one of
// `protected_roots` (or a symbolic link): a root is never removed, the copy
// then stays beside it. Other rename failures are returned as the system's
// text; nothing is copied then.
Result<void> move_path(const fs::path& from, const fs::path& to,
                       std::span<const fs::path> protected_roots, const Renamer& rename = {});

}  // namespace ql::recordings
