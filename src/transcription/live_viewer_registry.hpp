#pragma once
// Which front-end views show the live transcript of which recording. Views
// announce themselves (set_viewer) and hold a lease that runs out by
// itself: 45 s after an active announcement, 5 s after an inactive one, so
// a view that vanishes without a word stops counting after its lease. A
// recording's live transcription subscribes to its demand (demand): a
// watched flag that is true while some view holds a lease. Billable live
// backends run only while it is true.
//
// One registry per application, held by the transcription services record.
// Safe for concurrent use by multiple threads: one mutex, held only for the
// map operations and the flag writes, never across a wait, so the flag's
// values follow the order of the registry's operations.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/recording_watch.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::transcription {

inline constexpr std::chrono::seconds kActiveViewerLease{45};
inline constexpr std::chrono::seconds kInactiveViewerLease{5};
inline constexpr std::size_t kMaxViewerRecordingIdBytes = 256;
inline constexpr std::size_t kMaxViewerIdBytes = 200;
inline constexpr const char* kInvalidViewerIdentity = "Invalid transcript viewer identity";
inline constexpr const char* kViewerDemandUnavailable = "Transcript demand unavailable";

class LiveTranscriptViewerRegistry : public std::enable_shared_from_this<LiveTranscriptViewerRegistry> {
 public:
  // Leases run on `clock`; expiry tasks run on `executor`.
  LiveTranscriptViewerRegistry(Clock& clock, Executor executor);

  // Adds or renews `viewer_id`'s lease on `recording_id` (45 s when
  // `active`, 5 s otherwise), publishes true to the recording's demand (an
  // inactive view counts until its short lease ends) and starts the expiry
  // step for the lease. Fails with "Invalid transcript viewer identity"
  // (nothing changes) when the recording id is blank or longer than 256
  // bytes, or the viewer id is empty or longer than 200 bytes.
  Result<void> set_viewer(const std::string& recording_id, const std::string& viewer_id, bool active);

  // A receiver of `recording_id`'s demand flag, creating it (true when a
  // lease is still running, else false) on first use. The receiver's first
  // wait returns at the next change.
  audio::WatchReceiver<bool> demand(const std::string& recording_id);

  // The expiry step, `delay` after an announcement: prunes ended leases,
  // publishes whether any remain (every publication wakes the receivers,
  // even with an unchanged value), and forgets the recording once nobody
  // holds a lease and nobody listens.
  Task<void> expire_viewers(std::string recording_id, Duration delay);

  // Whether the registry has an entry for `recording_id` (tests).
  bool has_entry(const std::string& recording_id) const;

 private:
  struct Entry {
    std::map<std::string, Instant> viewers;
    std::optional<audio::WatchSender<bool>> demand;
  };
  void prune(Entry& entry, Instant now);
  // The flag's write, whether or not a receiver is alive.
  static void publish(audio::WatchSender<bool>& sender, bool value);

  Clock& clock_;
  Executor executor_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace ql::transcription
