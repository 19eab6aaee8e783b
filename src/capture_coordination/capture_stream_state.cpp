/*
 * Provides two mutex-guarded collections that differ in how they treat their limit: the muted
 * claims drop the oldest id to admit a new one, while the subscription registry refuses the
 * newcomer. Stopping a subscription only raises its flag; the entry keeps its place, and counts
 * towards the limit, until it is removed.
 */
#include "capture_coordination/capture_stream_state.hpp"

#include <algorithm>

namespace ql::capture_coordination {

bool MutedCaptureClaims::contains(const std::string& claim_id) const {
  std::lock_guard lock(mutex_);
  return std::find(claims_.begin(), claims_.end(), claim_id) != claims_.end();
}

void MutedCaptureClaims::mute(const std::string& claim_id) {
  std::lock_guard lock(mutex_);
  // A repeat keeps its old position, so age counts from the first mute; a ninth distinct claim
  // pushes out the first.
  if (std::find(claims_.begin(), claims_.end(), claim_id) != claims_.end()) return;
  claims_.push_back(claim_id);
  while (claims_.size() > kLimit) claims_.pop_front();
}

std::shared_ptr<std::atomic<bool>> TranscriptSubscriptionRegistry::insert(const std::string& id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kLimit || entries_.contains(id)) return nullptr;
  entries_.emplace(id, flag);
  // The caller shares ownership, so the flag stays valid after remove.
  return flag;
}

void TranscriptSubscriptionRegistry::stop(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(id); found != entries_.end()) found->second->store(true);
}

void TranscriptSubscriptionRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

std::size_t TranscriptSubscriptionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace ql::capture_coordination
