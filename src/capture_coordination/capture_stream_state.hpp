#pragma once
// The process-wide state of the transcript relay, the recording-event
// reports and the live-transcript subscriptions; empty at start, never
// saved. Each part has its own lock, held only to read or change it, never
// across a wait. The only two held together are the relay's slot lock and
// then its rejected-claim lock.
//
// A lock here cannot be left broken: every operation changes the state
// only after everything that can throw, so the "state unavailable" answers
// of these parts never happen in this program.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture_coordination/capture_coordination_requests.hpp"

namespace ql::capture_coordination {

// The one relay session of the process: the claim this desktop relays its
// live transcript under, and the lines not sent yet (oldest first).
struct TranscriptRelaySession {
  std::string claim_id;     // trimmed
  std::string claim_token;  // trimmed; a secret: never logged
  std::vector<CaptureTranscriptPushEvent> queue;
  bool push_loop_running = false;
};

struct TranscriptRelayState {
  std::mutex slot_mutex;
  std::optional<TranscriptRelaySession> slot;
  // Moves, under slot_mutex, at each new session and each take: a push
  // loop of an older generation changes nothing.
  std::atomic<std::uint64_t> generation{0};
  std::mutex rejected_mutex;
  std::optional<std::string> rejected_claim;
};

// The claims whose reports the cloud refused, oldest first, at most 8.
class MutedCaptureClaims {
 public:
  static constexpr std::size_t kLimit = 8;
  bool contains(const std::string& claim_id) const;
  void mute(const std::string& claim_id);

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> claims_;
};

// The running cloud live-transcript subscriptions by id (byte for byte),
// each with its stop flag; at most 16.
class TranscriptSubscriptionRegistry {
 public:
  static constexpr std::size_t kLimit = 16;
  // The new subscription's stop flag, or none when the id runs already or
  // 16 run.
  std::shared_ptr<std::atomic<bool>> insert(const std::string& id);
  // Sets the id's stop flag; an unknown id changes nothing.
  void stop(const std::string& id);
  void remove(const std::string& id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> entries_;
};

struct CaptureStreamState {
  TranscriptRelayState relay;
  MutedCaptureClaims muted_claims;
  TranscriptSubscriptionRegistry subscriptions;
};

}  // namespace ql::capture_coordination
