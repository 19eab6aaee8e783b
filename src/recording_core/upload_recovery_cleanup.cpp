#include "recording_core/upload_recovery_cleanup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace ql::recording_core {
namespace {

// Present, absent, or the error text of the test. A file that exists but
// cannot be looked at counts as present: the caller keeps its entry.
Result<bool> recovery_file_present(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return false;
  if (err == EACCES || err == EBUSY) return true;
  return fail(std::system_category().message(err));
}

}  // namespace

std::filesystem::path with_replaced_extension(const std::filesystem::path& path, const std::string& extension) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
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
  return !QL_TRY(store.load_upload_recovery(key));
}

}  // namespace ql::recording_core
