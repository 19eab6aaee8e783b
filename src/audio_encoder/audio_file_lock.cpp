/*
 * Maps a normalised path to a weakly held lock object, so callers naming the same audio file share
 * one mutex while any of them keeps it, and a scope guard holds that mutex and marks the lock
 * interrupted when an exception ends the scope.
 */
#include "audio_encoder/audio_file_lock.hpp"

#include <exception>
#include <map>
#include <system_error>

namespace ql::audio_encoder {
namespace {

// Resolves only the folder, so the key also works for a file that is not there yet or already
// deleted. An unresolvable folder leaves the path as given.
std::filesystem::path audio_file_lock_key(const std::filesystem::path& path) {
  if (!path.has_parent_path() || !path.has_filename()) return path;
  std::error_code ec;
  auto folder = std::filesystem::canonical(path.parent_path(), ec);
  if (ec) return path;
  return folder / path.filename();
}

struct AudioFileLockRegistry {
  std::mutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<AudioFileLock>> locks;
};

AudioFileLockRegistry& audio_file_lock_registry() {
  static AudioFileLockRegistry registry;
  return registry;
}

}  // namespace

AudioFileLockGuard::AudioFileLockGuard(std::shared_ptr<AudioFileLock> lock)
    : lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {
  lock_->mutex.lock();
}

AudioFileLockGuard::~AudioFileLockGuard() {
  // Compared with the count at entry, so a guard created while another exception is already
  // unwinding does not mark the lock by itself.
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->interrupted = true;
  lock_->mutex.unlock();
}

std::shared_ptr<AudioFileLock> audio_file_lock(const std::filesystem::path& path) {
  auto key = audio_file_lock_key(path);
  auto& registry = audio_file_lock_registry();
  std::lock_guard guard(registry.mutex);
  std::erase_if(registry.locks, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry.locks[key];
  if (auto existing = slot.lock()) return existing;
  auto fresh = std::make_shared<AudioFileLock>();
  slot = fresh;
  return fresh;
}

}  // namespace ql::audio_encoder
