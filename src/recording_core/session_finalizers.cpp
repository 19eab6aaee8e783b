/*
 * Counts finalisers with unfinished audio, so that a thread can wait for the count to reach zero.
 * begin() adds one and returns a token whose release takes it off again.
 */
#include "recording_core/session_finalizers.hpp"

namespace ql::recording_core {

void SessionFinalizers::AudioPending::release() {
  // Emptying the member first makes a later release, such as the destructor's, do nothing. The
  // local owner keeps the mutex alive until the lock is dropped.
  auto owner = std::move(owner_);
  owner_.reset();
  if (!owner) return;
  std::lock_guard lock(owner->mutex_);
  if (owner->pending_ > 0) --owner->pending_;
  owner->settled_.notify_all();
}

std::unique_ptr<SessionFinalizers::AudioPending> SessionFinalizers::begin(
    const std::shared_ptr<SessionFinalizers>& finalizers) {
  if (!finalizers) return nullptr;
  {
    std::lock_guard lock(finalizers->mutex_);
    ++finalizers->pending_;
  }
  return std::make_unique<AudioPending>(finalizers);
}

std::size_t SessionFinalizers::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

bool SessionFinalizers::wait_until_settled(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, limit, [this] { return pending_ == 0; });
}

}  // namespace ql::recording_core
