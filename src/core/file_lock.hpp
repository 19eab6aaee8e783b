#pragma once
// One lock per file, process-wide: work that reads, rewrites or removes a
// file that matters takes the file's lock, so two such pieces of work on one
// file never overlap (compressing a WAV and deleting it; saving a transcript
// and appending to it).

#include <filesystem>
#include <memory>
#include <mutex>

namespace ql {

// The lock of one file. `interrupted` is set when a holder left its guarded
// work by an exception: what it was doing to the file is unknown, so holders
// that were already waiting may refuse to go on.
struct FileLock {
  std::mutex mutex;
  bool interrupted = false;  // guarded by mutex
};

// Holds a FileLock for one scope (blocking until it is free); marks it
// interrupted when the scope is left by an exception.
class FileLockGuard {
 public:
  explicit FileLockGuard(std::shared_ptr<FileLock> lock);
  ~FileLockGuard();
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;
  // True when an earlier holder was interrupted.
  bool interrupted() const { return lock_->interrupted; }

 private:
  std::shared_ptr<FileLock> lock_;
  int exceptions_at_entry_;
};

// The lock of `path`. The key is the path's folder as the file system
// resolves it joined with the file name, so two spellings of one file share
// a lock; a path without a folder or a file name, or whose folder cannot be
// resolved, is its own key. Entries nobody holds any more are dropped on
// each call. Safe for concurrent use by multiple threads.
std::shared_ptr<FileLock> file_lock(const std::filesystem::path& path);

}  // namespace ql
