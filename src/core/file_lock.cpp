/*
 * Hands out one shared mutex per file from a process-wide map keyed by the resolved path. The map
 * holds only weak pointers, so a lock lives as long as a caller or guard holds it. The guard locks
 * on construction, and on the way out records whether an exception is ending its scope.
 */
#include "core/file_lock.hpp"

#include <exception>
#include <map>
#include <system_error>

namespace ql {
namespace {

std::filesystem::path file_lock_key(const std::filesystem::path& path) {
  if (!path.has_parent_path() || !path.has_filename()) return path;
  std::error_code ec;
  auto folder = std::filesystem::canonical(path.parent_path(), ec);
  if (ec) return path;
  return folder / path.filename();
}

struct FileLockRegistry {
  std::mutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<FileLock>> locks;
};

FileLockRegistry& file_lock_registry() {
  static FileLockRegistry registry;
  return registry;
}

}  // namespace

FileLockGuard::FileLockGuard(std::shared_ptr<FileLock> lock)
    : lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {
  lock_->mutex.lock();
}

FileLockGuard::~FileLockGuard() {
  // Counts are compared because a guard may be made during unwinding: 1 at entry and 1 at exit is
  // a normal end, 0 and then 1 is an interruption. The flag is set before unlocking, as the mutex
  // guards it.
  if (std::uncaught_exceptions() > exceptions_at_entry_) lock_->interrupted = true;
  lock_->mutex.unlock();
}

std::shared_ptr<FileLock> file_lock(const std::filesystem::path& path) {
  auto key = file_lock_key(path);
  auto& registry = file_lock_registry();
  std::lock_guard guard(registry.mutex);
  std::erase_if(registry.locks, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry.locks[key];
  if (auto existing = slot.lock()) return existing;
  auto fresh = std::make_shared<FileLock>();
  slot = fresh;
  return fresh;
}

}  // namespace ql
