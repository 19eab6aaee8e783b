#include "core/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "core/fs_util.hpp"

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

namespace {

// Closes a descriptor whichever way the copy ends.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::expected<void, int> copy_descriptor(int in, int out) {
  constexpr std::size_t kChunk = 1 << 20;
  const auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      done += put;
    }
  }
}

}  // namespace

std::expected<void, int> copy_file_privately(const fs::path& from, const fs::path& to) {
  const auto opened = open_regular_file_for_reading(from);
  if (!opened) return std::unexpected(opened.error());
  OwnedFd in{*opened};
  // 0600 at creation, and fchmod for a file that was there already: the
  // mode the source carries is never the copy's.
  OwnedFd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (out.fd < 0) return std::unexpected(errno);
  std::expected<void, int> copied;
  if (::fchmod(out.fd, 0600) != 0)
    copied = std::unexpected(errno);
  else
    copied = copy_descriptor(in.fd, out.fd);
  if (copied && ::fsync(out.fd) != 0) copied = std::unexpected(errno);
  if (!copied) {
    ::unlink(to.c_str());
    return copied;
  }
  if (::close(std::exchange(out.fd, -1)) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return std::unexpected(err);
  }
  return {};
}

std::error_code create_private_directories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec;
  if (::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace ql
