/*
 * Turns a cloud capture reply into a decision value for the caller to carry out, and starts the
 * detached tasks that link a local recording to its canonical one. The reply's role is tested
 * first, then its state, then the ids at hand, and the order of those tests settles the cases
 * where several would match. The reference to the canonical recording is worked out in one place
 * for both the resolve and the heartbeat reply, so the claim row, the link decision and the link
 * tasks agree on it. Nothing here keeps state between calls.
 */
#include "capture_coordination/capture_decisions.hpp"

#include "capture_coordination/bot_sent_notice.hpp"
#include "core/text.hpp"

namespace ql::capture_coordination {
namespace {

using Change = db::CaptureClaimContextChange;

// Folds three cases into none: absent, empty, and white space alone. So " rec_1 " gives "rec_1"
// and "   " gives none, and callers need only test for presence.
std::optional<std::string> not_blank_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The fallback depends on the trimmed text, not on whether the field was sent: a public id of "  "
// with a recording id of "42" gives "42".
std::optional<std::string> reference_from(const std::optional<std::string>& public_id,
                                          const std::optional<std::string>& recording_id) {
  if (auto reference = not_blank_trimmed(public_id)) return reference;
  return not_blank_trimmed(recording_id);
}

// One overload for each alternative and no catch-all, so a new role added to the variant does not
// compile until its reference is decided here.
struct ReferenceOf {
  std::optional<std::string> operator()(const CaptureOwnerResolution& r) const {
    return reference_from(r.canonical_recording_public_id, r.canonical_recording_id);
  }
  std::optional<std::string> operator()(const CaptureObserverResolution& r) const {
    return reference_from(r.canonical_recording_public_id, r.canonical_recording_id);
  }
  // The recording id is a plain string in this role. It becomes a temporary optional for the call,
  // so an empty one is treated like an absent one.
  std::optional<std::string> operator()(const CaptureBotCanonicalResolution& r) const {
    return reference_from(r.canonical_recording_public_id, r.canonical_recording_id);
  }
  std::optional<std::string> operator()(const CaptureWaitingResolution&) const { return std::nullopt; }
};

}  // namespace

std::optional<std::string> canonical_recording_reference(const ResolveCaptureResponse& reply) {
  return std::visit(ReferenceOf{}, reply);
}

std::optional<std::string> canonical_recording_reference(const CaptureLeaseResponse& reply) {
  return reference_from(reply.canonical_recording_public_id, reply.canonical_recording_id);
}

ClaimPersistenceAction claim_persistence_action(const ResolveCaptureResponse& reply,
                                                const std::optional<std::string>& request_claim_id,
                                                bool canonical_link_stored) {
  if (const auto* owner = std::get_if<CaptureOwnerResolution>(&reply)) {
    // The state is tested before anything is stored: a reply that is already Complete or Failed
    // must not leave a row behind for the next start to resolve again.
    if (!is_live(owner->state)) return {Change::Forget{owner->claim_id}};
    return {Change::Persist{.claim_id = owner->claim_id,
                            .role = "owner",
                            .claim_token = owner->claim_token,
                            .sdk_upload_id = owner->sdk_upload_id,
                            .canonical_recording_public_id = canonical_recording_reference(reply)}};
  }
  if (const auto* observer = std::get_if<CaptureObserverResolution>(&reply)) {
    if (!is_live(observer->state)) return {Change::Forget{observer->claim_id}};
    return {Change::Persist{.claim_id = observer->claim_id,
                            .role = "observer",
                            .canonical_recording_public_id = canonical_recording_reference(reply)}};
  }
  // A bot_canonical reply has no claim id of its own, so the request's id is the only one that can
  // name the row. Without the stored link the row stays, since it still ties the claim to the
  // local recording.
  if (std::holds_alternative<CaptureBotCanonicalResolution>(reply) && canonical_link_stored && request_claim_id)
    return {Change::Forget{*request_claim_id}};
  return {Change::Unchanged{}};
}

PersistedClaimDecision persisted_claim_decision(const std::optional<std::string>& claim_local_recording_id,
                                                const std::optional<std::string>& active_recording_id,
                                                const ResolveCaptureResponse& reply) {
  if (const auto* owner = std::get_if<CaptureOwnerResolution>(&reply)) {
    if (!is_live(owner->state)) return DiscardClaim{};
    // Both ids must be present before they are compared. Comparing the optionals themselves would
    // make none equal to none and keep a claim that belongs to no recording.
    if (claim_local_recording_id && active_recording_id && *claim_local_recording_id == *active_recording_id)
      return KeepClaim{};
    // The token comes from this reply, not from the persisted row, and the release request has to
    // send it.
    return ReleaseOrphanClaim{owner->claim_id, owner->claim_token};
  }
  // Tested before the missing local id, so a waiting reply holds on to the claim even when no
  // recording is known for it.
  if (std::holds_alternative<CaptureWaitingResolution>(reply)) return WaitForClaim{};
  if (!claim_local_recording_id) return DiscardClaim{};
  // The reference is tried before the state, so a finished observer that names a recording is
  // linked, not discarded.
  if (auto reference = canonical_recording_reference(reply))
    return LinkClaimRecording{*claim_local_recording_id, std::move(*reference)};
  // Reached only without a reference. A live observer may still get one on a later resolve; a
  // bot_canonical reply with blank ids falls through to the discard.
  if (const auto* observer = std::get_if<CaptureObserverResolution>(&reply); observer && is_live(observer->state))
    return WaitForClaim{};
  return DiscardClaim{};
}

bool spawn_resolve_canonical_link(const Executor& executor, std::optional<std::string> local_recording_id,
                                  ResolveCaptureResponse reply, const ResolveLinkTask& task) {
  // Both conditions are read before the id and the reply are moved into the coroutine, and the
  // caller learns at once whether a task was started.
  if (!local_recording_id || !canonical_recording_reference(reply)) return false;
  // The task's callable travels with the coroutine, which refers to it
  // until it ends.
  spawn_detached(
      executor,
      [task, id = std::move(*local_recording_id), reply = std::move(reply)]() mutable -> Task<void> {
        // The lambda is mutable so that its captured id and reply can be moved out, which is sound
        // because the coroutine runs once.
        co_await task(std::move(id), std::move(reply));
      },
      "capture resolve canonical link");
  return true;
}

bool spawn_heartbeat_canonical_link(const Executor& executor, std::optional<std::string> local_recording_id,
                                    CaptureLeaseResponse reply, const HeartbeatLinkTask& task) {
  if (!local_recording_id || !canonical_recording_reference(reply)) return false;
  spawn_detached(
      executor,
      [task, id = std::move(*local_recording_id), reply = std::move(reply)]() mutable -> Task<void> {
        co_await task(std::move(id), std::move(reply));
      },
      "capture heartbeat canonical link");
  return true;
}

Result<HostedLiveTranscriptActivityRequest> validate_hosted_live_transcript_activity(
    const HostedLiveTranscriptActivityRequest& request) {
  // Trimming comes before the length check, so a 256-byte id with a space on either side still
  // passes, while one of spaces alone is refused as empty.
  const auto id = text::trim_white_space(request.recording_id);
  if (id.empty() || id.size() > kMaxLocalRecordingIdBytes) return fail(kLocalRecordingIdInvalid);
  const auto source = text::trim_white_space(request.source);
  // The comparison is exact and case-sensitive after trimming: " quillory_bot " passes and
  // "Quillory_Bot" does not.
  if (source != "quillory_team" && source != "quillory_bot" && source != "dazize_realtime")
    return fail(kLiveTranscriptSourceNotCanonical);
  return HostedLiveTranscriptActivityRequest{std::string(id), request.live, std::string(source)};
}

}  // namespace ql::capture_coordination
