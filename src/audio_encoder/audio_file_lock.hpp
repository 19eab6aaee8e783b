#pragma once
// One lock per audio file, process-wide, so that compressing a WAV and
// deleting the same WAV never overlap.

#include <filesystem>
#include <memory>
#include <mutex>

namespace ql::audio_encoder {

// The lock of one file. `interrupted` is set when a holder left its guarded
// work by an exception: what it was doing to the file is unknown, so holders
// that were already waiting refuse to go on.
struct AudioFileLock {
  std::mutex mutex;
  bool interrupted = false;  // guarded by mutex
};

// Holds an AudioFileLock for one scope; marks it interrupted when the scope
// is left by an exception.
class AudioFileLockGuard {
 public:
  explicit AudioFileLockGuard(std::shared_ptr<AudioFileLock> lock);
  ~AudioFileLockGuard();
  AudioFileLockGuard(const AudioFileLockGuard&) = delete;
  AudioFileLockGuard& operator=(const AudioFileLockGuard&) = delete;
  // True when an earlier holder was interrupted.
  bool interrupted() const { return lock_->interrupted; }

 private:
  std::shared_ptr<AudioFileLock> lock_;
  int exceptions_at_entry_;
};

// The lock of `path`. The key is the path's folder as the file system
// resolves it joined with the file name, so two spellings of one file share
// a lock; a path without a folder or a file name, or whose folder cannot be
// resolved, is its own key. Entries nobody holds any more are dropped on
// each call. Safe for concurrent use by multiple threads.
std::shared_ptr<AudioFileLock> audio_file_lock(const std::filesystem::path& path);

}  // namespace ql::audio_encoder
