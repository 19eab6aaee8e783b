#include "core/transcription_activity.hpp"

#include <utility>

namespace ql {

TranscriptionActivity::Subscription& TranscriptionActivity::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    owner_ = std::move(other.owner_);
    id_ = other.id_;
  }
  return *this;
}

void TranscriptionActivity::Subscription::reset() {
  if (auto owner = std::exchange(owner_, {}).lock()) {
    std::lock_guard lock(owner->callbacks_mutex_);
    owner->callbacks_.erase(id_);
  }
}

TranscriptionActivity::Hold TranscriptionActivity::begin() {
  count_.fetch_add(1, std::memory_order_acq_rel);
  notify();
  return Hold(shared_from_this());
}

void TranscriptionActivity::end() {
  count_.fetch_sub(1, std::memory_order_acq_rel);
  notify();
}

TranscriptionActivity::Subscription TranscriptionActivity::subscribe(std::function<void()> changed) {
  std::lock_guard lock(callbacks_mutex_);
  const auto id = next_id_++;
  callbacks_.emplace(id, std::move(changed));
  return Subscription(weak_from_this(), id);
}

void TranscriptionActivity::notify() {
  // Under the list's lock, so that a subscriber that unregisters (its
  // owner going away) waits for a call of it under way.
  std::lock_guard lock(callbacks_mutex_);
  for (const auto& [id, changed] : callbacks_) changed();
}

}  // namespace ql
