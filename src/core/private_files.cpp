#include "core/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

namespace ql {

namespace fs = std::filesystem;

void keep_new_files_private() { ::umask(077); }

void make_entry_private(const fs::path& entry, PrivateFilesPass& pass) {
  struct stat st{};
  if (::lstat(entry.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  if ((st.st_mode & 077) == 0) return;
  // The owner's bits stay (and a folder's set-group-id and sticky bits).
  // Never through a link, should the entry have become one since.
  if (::fchmodat(AT_FDCWD, entry.c_str(), st.st_mode & 07700, AT_SYMLINK_NOFOLLOW) == 0)
    ++pass.tightened;
  else
    ++pass.failed;
}

PrivateFilesPass make_tree_private(const fs::path& root) {
  PrivateFilesPass pass;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return pass;
  make_entry_private(root, pass);
  if (!fs::is_directory(fs::symlink_status(root, ec))) return pass;
  // A folder that cannot be read is skipped, not the walk.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    make_entry_private(it->path(), pass);
  }
  return pass;
}

}  // namespace ql
