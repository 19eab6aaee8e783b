#pragma once
// The small decisions several capture commands take on a cloud capture
// reply: which canonical recording it names, what becomes of the local
// copy of the claim after a resolve, what becomes of a persisted claim
// resolved again after a restart, and whether to start the task that links
// the local recording to its canonical recording; and the check of the
// hosted live-transcript flag's argument. Pure functions (the link starters
// only start a task); safe from any thread.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/capture_claims.hpp"

namespace ql::capture_coordination {

// The reply's "canonicalRecordingPublicId" trimmed when it is not blank,
// else its "canonicalRecordingId" trimmed when that is not blank, else none
// (a waiting reply has neither).
std::optional<std::string> canonical_recording_reference(const ResolveCaptureResponse& reply);
std::optional<std::string> canonical_recording_reference(const CaptureLeaseResponse& reply);

// What the claims writer does with the claim's row: persist, refresh (the
// heartbeat's own), forget or nothing. The canonical recording reference
// goes in Persist's canonical_recording_public_id.
using ClaimPersistenceAction = db::CaptureClaimContextChange;

// After a resolve, by the reply's role (claim ids as received):
//   owner / observer, finished   Forget the reply's claim
//   owner, live                  Persist "owner" with the claim's token and
//                                SDK upload id
//   observer, live               Persist "observer", no token or upload id
//   bot_canonical                Forget the request's claim when the
//                                canonical link was stored and the request
//                                carried one; otherwise Nothing
//   waiting                      Nothing
ClaimPersistenceAction claim_persistence_action(const ResolveCaptureResponse& reply,
                                                const std::optional<std::string>& request_claim_id,
                                                bool canonical_link_stored);

struct KeepClaim {
  bool operator==(const KeepClaim&) const = default;
};
// An owner claim whose recording is no longer in progress.
struct ReleaseOrphanClaim {
  std::string claim_id;
  std::string claim_token;  // a secret: never logged
  bool operator==(const ReleaseOrphanClaim&) const = default;
};
struct LinkClaimRecording {
  std::string local_recording_id;
  std::string canonical_recording_reference;
  bool operator==(const LinkClaimRecording&) const = default;
};
struct WaitForClaim {
  bool operator==(const WaitForClaim&) const = default;
};
struct DiscardClaim {
  bool operator==(const DiscardClaim&) const = default;
};
using PersistedClaimDecision =
    std::variant<KeepClaim, ReleaseOrphanClaim, LinkClaimRecording, WaitForClaim, DiscardClaim>;

// After a persisted claim was resolved again, by the reply's role, rows
// tried top to bottom:
//   owner          finished: Discard; live and both ids present and equal:
//                  Keep; live otherwise: ReleaseOrphan {reply's claim}
//   observer       no local id: Discard; a reference: Link; live: Wait;
//                  finished: Discard
//   bot_canonical  no local id: Discard; a reference: Link; else Discard
//   waiting        Wait
PersistedClaimDecision persisted_claim_decision(const std::optional<std::string>& claim_local_recording_id,
                                                const std::optional<std::string>& active_recording_id,
                                                const ResolveCaptureResponse& reply);

// The canonical-link tasks themselves (they link the local recording to the
// reference with their own retries); handed in by their owner.
using ResolveLinkTask = std::function<Task<void>(std::string local_recording_id, ResolveCaptureResponse reply)>;
using HeartbeatLinkTask = std::function<Task<void>(std::string local_recording_id, CaptureLeaseResponse reply)>;

// Starts `task` detached on `executor` with the id and the whole reply,
// only when there is a local recording id and the reply names a canonical
// recording; true when it started one. Nobody waits for the task: two calls
// for one recording may run two tasks at once.
bool spawn_resolve_canonical_link(const Executor& executor, std::optional<std::string> local_recording_id,
                                  ResolveCaptureResponse reply, const ResolveLinkTask& task);
bool spawn_heartbeat_canonical_link(const Executor& executor, std::optional<std::string> local_recording_id,
                                    CaptureLeaseResponse reply, const HeartbeatLinkTask& task);

inline constexpr const char* kLiveTranscriptSourceNotCanonical = "Live transcript source is not canonical";

// The request with its recording id and source trimmed, or the first
// failing rule: the id 1 to 256 bytes ("Local recording ID is invalid");
// the source exactly "quillory_team", "quillory_bot" or "dazize_realtime"
// ("Live transcript source is not canonical").
Result<HostedLiveTranscriptActivityRequest> validate_hosted_live_transcript_activity(
    const HostedLiveTranscriptActivityRequest& request);

}  // namespace ql::capture_coordination
