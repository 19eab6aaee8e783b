/*
 * Tightens the data and cache folders whole, then visits the known recordings folders outside the
 * data folder and touches only what is recognised there as the program's own. Every step adds to
 * one total of changes and failures, which is logged at the end.
 */
#include "program/private_files.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/private_files.hpp"
#include "recordings/recording_folders.hpp"
#include "recordings/storage_preferences.hpp"

namespace ql::program {
namespace {

namespace fs = std::filesystem;

void add_pass(PrivateFilesPass& total, const PrivateFilesPass& pass) {
  total.tightened += pass.tightened;
  total.failed += pass.failed;
}

// Compares the paths as text, without resolving symbolic links. For the folder "/d", "/d/rec"
// gives "rec" and lies under it, "/e" gives "../e" and does not, and "/d" itself gives "." and
// counts as under it. An empty result means no relative path exists, as between an absolute and a
// relative one.
bool lies_under(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// The recordings' own folders directly in `folder` (is_own_recording_folder:
// made by the program for that recording), each made private whole.
void make_recording_folders_private(const fs::path& folder, const std::vector<fs::path>& roots,
                                    PrivateFilesPass& total) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // `is_directory` follows symbolic links, so links are ruled out separately; otherwise a linked
    // folder elsewhere could be changed.
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const std::string name = it->path().filename().string();
    if (recordings::is_own_recording_folder(it->path(), name, roots))
      add_pass(total, make_tree_private(it->path()));
  }
}

}  // namespace

void make_program_files_private(SettingsStores& stores) {
  PrivateFilesPass total;
  const auto data = app_data_dir();
  if (data) add_pass(total, make_tree_private(*data));
  if (const auto cache = cache_home()) add_pass(total, make_tree_private(*cache / kAppIdentifier));

  // A recordings folder the user chose may hold the user's other files:
  // only what the program made there is its own.
  const std::vector<fs::path> roots = recordings::known_recording_roots(stores);
  std::vector<std::string> project_folders;
  // When the preferences cannot be loaded the list stays empty, and the recordings directly in
  // each root are still handled.
  if (auto preferences = recordings::load_storage_preferences(stores))
    for (const auto& project : preferences->projects) project_folders.push_back(project.folder_name);
  for (const auto& root : roots) {
    // The pass over the data folder has already covered such a root.
    if (data && lies_under(root, *data)) continue;
    std::error_code ec;
    // `symlink_status` does not follow links, so a root that is itself a link is passed over, as
    // is a missing one.
    if (!fs::is_directory(fs::symlink_status(root, ec))) continue;
    make_recording_folders_private(root, roots, total);
    for (const auto& name : project_folders) {
      // The name must be a single component below the root: ".." would lead to the root's parent
      // and "a/b" to a deeper folder.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
      const fs::path project = root / name;
      if (!fs::is_directory(fs::symlink_status(project, ec))) continue;
      // Only the project folder's own entry is tightened, not its tree, because the user's files
      // may lie beside the recordings.
      make_entry_private(project, total);
      make_recording_folders_private(project, roots, total);
    }
  }
  if (total.tightened > 0)
    QL_INFO("", "Made {} earlier files and folders of the library readable by this user only", total.tightened);
  if (total.failed > 0)
    QL_WARN("", "{} files or folders of the library could not be made readable by this user only", total.failed);
}

}  // namespace ql::program
