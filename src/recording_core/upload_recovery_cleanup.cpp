/*
 * Clears away what uploads leave behind: temporary payload copies in a shared folder, and the
 * saved state of a resumable upload. For payloads, a name pattern marks the files, a shared
 * advisory lock is held while one is being sent, and a sweep deletes only those it can lock
 * exclusively. The recovery check is separate: it asks the store to delete first and then looks
 * for leftovers on disk and in the store.
 */
#include "recording_core/upload_recovery_cleanup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ql::recording_core {
namespace {

// Present, absent, or the error text of the test. A file that exists but
// cannot be looked at counts as present: the caller keeps its entry.
Result<bool> recovery_file_present(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  const int err = errno;
  // ENOTDIR means that a parent in the path is not a directory, so nothing can exist below it.
  if (err == ENOENT || err == ENOTDIR) return false;
  if (err == EACCES || err == EBUSY) return true;
  return fail(std::system_category().message(err));
}

}  // namespace

namespace {
constexpr std::string_view kUploadPayloadPrefix = "ql-recorder-upload-";
constexpr std::string_view kUploadPayloadSuffix = ".m4a";
}  // namespace

std::string upload_payload_temporary_name(std::string_view uuid) {
  return std::string(kUploadPayloadPrefix) + std::string(uuid) + std::string(kUploadPayloadSuffix);
}

bool is_upload_payload_temporary_name(std::string_view name) {
  if (!name.starts_with(kUploadPayloadPrefix) || !name.ends_with(kUploadPayloadSuffix)) return false;
  // The prefix has no dot, so prefix and suffix cannot overlap and the subtraction cannot go below
  // zero. A full match is 19 + 36 + 4 = 59 characters.
  const auto uuid = name.substr(kUploadPayloadPrefix.size(),
                                name.size() - kUploadPayloadPrefix.size() - kUploadPayloadSuffix.size());
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

UploadPayloadHold::UploadPayloadHold(const std::filesystem::path& payload)
    : fd_(::open(payload.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) {
  // Without LOCK_NB this waits while a sweep holds its exclusive lock on the file.
  if (fd_ >= 0 && ::flock(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}
UploadPayloadHold::~UploadPayloadHold() {
  if (fd_ >= 0) ::close(fd_);
}
// The source is left at -1, so only one object closes the descriptor and with it drops the lock.
UploadPayloadHold::UploadPayloadHold(UploadPayloadHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
UploadPayloadHold& UploadPayloadHold::operator=(UploadPayloadHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::size_t remove_stale_upload_payloads(const std::filesystem::path& folder, std::filesystem::file_time_type before) {
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (!is_upload_payload_temporary_name(it->path().filename().string())) continue;
    struct stat st {};
    // lstat examines a symbolic link itself, not its target, so links are passed over along with
    // directories.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code entry_ec;
    const auto written = std::filesystem::last_write_time(it->path(), entry_ec);
    if (entry_ec || written >= before) continue;
    // A running upload holds its copy; an exclusive lock shows none does.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The file is removed while the lock is still held; after the close another process could lock
    // it in between.
    if (free && std::filesystem::remove(it->path(), entry_ec)) ++removed;
    ::close(fd);
  }
  return removed;
}

std::filesystem::path with_replaced_extension(const std::filesystem::path& path, const std::string& extension) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // "take.1.wav" with "aac-part" becomes "take.1.aac-part", and "take" becomes "take.aac-part".
  std::string renamed = (dot == std::string::npos || name == "..") ? name + "." + extension
                                                                  : name.substr(0, dot + 1) + extension;
  return path.parent_path() / renamed;
}

Result<bool> verify_upload_recovery_cleared(UploadRecoveryStore& store, const UploadRecoveryKey& key) {
  store.clear_upload_recovery(key);
  const auto fallback = QL_TRY(store.upload_recovery_location(key));
  for (const auto& path :
       {fallback, with_replaced_extension(fallback, "aac-part"), with_replaced_extension(fallback, "aac-session")}) {
    if (QL_TRY(recovery_file_present(path))) return false;
  }
  // The record is asked for last; the store answers true for one still present, hence the
  // negation.
  return !QL_TRY(store.load_upload_recovery(key));
}

}  // namespace ql::recording_core
