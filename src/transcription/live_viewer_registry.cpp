// Keeps a map from recording id to its viewers' lease ends and one watched flag. An announcement
// stores a lease, raises the flag and starts a detached expiry step, which later prunes, publishes
// what is left and may drop the entry. The mutex covers both the lease change and the flag write,
// so the two cannot get out of order.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::viewer_demand"
#include "transcription/live_viewer_registry.hpp"

#include "core/text.hpp"

namespace ql::transcription {

LiveTranscriptViewerRegistry::LiveTranscriptViewerRegistry(Clock& clock, Executor executor)
    : clock_(clock), executor_(std::move(executor)) {}

void LiveTranscriptViewerRegistry::prune(Entry& entry, Instant now) {
  // The end instant itself counts as ended: a 5 s lease taken at 100 s is gone at 105 s, even when
  // its expiry step wakes at exactly that moment.
  std::erase_if(entry.viewers, [now](const auto& viewer) { return viewer.second <= now; });
}

void LiveTranscriptViewerRegistry::publish(audio::WatchSender<bool>& sender, bool value) {
  // Without a receiver nothing is written; the next subscriber's flag is
  // made from the leases (demand()).
  (void)sender.send(value);
}

Result<void> LiveTranscriptViewerRegistry::set_viewer(const std::string& recording_id, const std::string& viewer_id,
                                                      bool active) {
  if (text::trim_white_space(recording_id).empty() || recording_id.size() > kMaxViewerRecordingIdBytes ||
      viewer_id.empty() || viewer_id.size() > kMaxViewerIdBytes)
    return fail(kInvalidViewerIdentity);
  const Duration lease = active ? Duration(kActiveViewerLease) : Duration(kInactiveViewerLease);
  {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[recording_id];
    // A repeat announcement overwrites the lease: an inactive one 10 s into a 45 s lease cuts the
    // remaining 35 s to 5 s.
    entry.viewers[viewer_id] = clock_.now() + lease;
    if (entry.demand) publish(*entry.demand, true);
  }
  spawn_detached(
      executor_,
      [self = shared_from_this(), recording_id, lease]() -> Task<void> {
        // The captured shared pointer keeps the registry alive until the sleep ends.
        co_await self->expire_viewers(recording_id, lease);
      },
      "viewer-demand-expiry");
  return {};
}

audio::WatchReceiver<bool> LiveTranscriptViewerRegistry::demand(const std::string& recording_id) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[recording_id];
  prune(entry, clock_.now());
  // A flag whose receivers have all gone took no writes since (a watched
  // value keeps nothing for nobody): it is made afresh from the leases.
  if (!entry.demand || entry.demand->receiver_count() == 0) entry.demand.emplace(!entry.viewers.empty());
  return entry.demand->subscribe();
}

Task<void> LiveTranscriptViewerRegistry::expire_viewers(std::string recording_id, Duration delay) {
  co_await sleep_for(clock_, delay);
  std::lock_guard lock(mutex_);
  auto found = entries_.find(recording_id);
  if (found == entries_.end()) co_return;
  Entry& entry = found->second;
  prune(entry, clock_.now());
  // A step from an older announcement finds the renewed lease still running and publishes true
  // again.
  if (entry.demand) publish(*entry.demand, !entry.viewers.empty());
  if (entry.viewers.empty() && (!entry.demand || entry.demand->receiver_count() == 0)) entries_.erase(found);
}

bool LiveTranscriptViewerRegistry::has_entry(const std::string& recording_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(recording_id);
}

}  // namespace ql::transcription
