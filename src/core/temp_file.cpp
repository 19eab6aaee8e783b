/*
 * Ties a new file on disk to an object whose path_ doubles as the ownership mark: while it is
 * non-empty, the destructor deletes the file. Moving the object, keeping the file and renaming it
 * onto a destination all end by emptying path_, which turns a later remove_now into a no-op.
 */
#include "core/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace ql {

namespace {
Error temp_file_error(int err) { return Error(std::system_category().message(err)); }
}  // namespace

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix) {
  // mkstemps writes the final name into this buffer and finds the X run by counting back over the
  // suffix length.
  std::string name = (folder / (std::string(prefix) + "XXXXXX" + std::string(suffix))).string();
  // mkstemps fills the six X with letters and digits and opens with O_EXCL.
  int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return std::unexpected(temp_file_error(errno));
  ::close(fd);
  TempFile file;
  file.path_ = std::move(name);
  return file;
}

Result<TempFile> TempFile::create(std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  return create_in(folder, prefix, suffix);
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // Must come before path_ is overwritten, or the file held so far would stay on disk without an
    // owner.
    remove_now();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempFile::~TempFile() { remove_now(); }

void TempFile::remove_now() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload does not throw on a failed removal, which matters because the
  // destructor and the noexcept move assignment come through here.
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

Result<void> TempFile::move_onto(const std::filesystem::path& destination) {
  if (::rename(path_.c_str(), destination.c_str()) != 0) return std::unexpected(temp_file_error(errno));
  path_.clear();
  // The rename itself must survive a crash too.
  const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::filesystem::path TempFile::keep() { return std::exchange(path_, {}); }

}  // namespace ql
