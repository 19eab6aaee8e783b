// Runs the heartbeat and the release of a capture claim against the cloud, then brings the local
// state into line with the answer. Both exchanges take the same steps: installation id, auth
// context, POST, typed reply, and the first failure ends them. The two command functions wrap
// these exchanges: a cloud failure returns before any local change, while trouble with a later
// local write is at most logged and the cloud's answer is still returned. In the heartbeat the
// canonical link is tried before the claim row is changed, because the row's fate depends on
// whether the link was stored.
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::capture_lease"
#include "capture_coordination/capture_lease.hpp"

#include <fmt/format.h>

#include "capture_coordination/canonical_links.hpp"
#include "capture_coordination/capture_decisions.hpp"
#include "capture_coordination/capture_identity.hpp"
#include "capture_coordination/capture_request.hpp"
#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/capture_claims.hpp"
#include "db/cloud_link_queries.hpp"

namespace ql::capture_coordination {
namespace {

using Change = db::CaptureClaimContextChange;

// The complement of is_live over the five declared states. A new state would be neither live nor
// finished until it is added to one of the two.
bool is_finished(CaptureBotStatus state) {
  return state == CaptureBotStatus::Complete || state == CaptureBotStatus::Failed;
}

// The role as it is written to the claim row, with the same strings as lease_role_name. The return
// after the switch serves only a value outside the enumerators.
const char* role_text(CaptureLeaseRole role) {
  switch (role) {
    case CaptureLeaseRole::Owner: return "owner";
    case CaptureLeaseRole::Observer: return "observer";
    case CaptureLeaseRole::BotCanonical: return "bot_canonical";
  }
  return "owner";
}

// What the heartbeat does with the claim row; the claim id as received.
Change heartbeat_claim_change(const CaptureLeaseResponse& reply, const std::string& claim_id, bool link_stored) {
  // The finished test comes before the role, so it also applies to an owner, and to a
  // bot_canonical reply whose link was not stored.
  if (is_finished(reply.state)) return Change{Change::Forget{claim_id}};
  if (reply.role == CaptureLeaseRole::BotCanonical)
    // Kept while the link is missing, for its retry and the next start's
    // reconciliation.
    return link_stored ? Change{Change::Forget{claim_id}} : Change{};
  // Only a live owner or observer gets here. The reference may be none, when the reply's two
  // recording ids are absent or blank.
  return Change{Change::Refresh{claim_id, role_text(reply.role), canonical_recording_reference(reply)}};
}

}  // namespace

// Only the error's kind picks the code, never its message. A permission failure with the text "no
// access" becomes "capture_heartbeat_error:credential_rejected: no access"; the code itself
// contains a colon, so a reader must match it as a prefix, not split at the first colon.
std::string heartbeat_error_text(const cloud::CloudError& error) {
  const bool rejected = error.kind() == cloud::CloudError::Kind::NotAuthenticated ||
                        error.kind() == cloud::CloudError::Kind::PermissionDenied;
  return fmt::format("{}: {}", rejected ? kHeartbeatCredentialRejected : kHeartbeatTransient, error.message());
}

// A coroutine that takes its arguments by reference and reads the claim id after it has suspended,
// so the services and the request must outlive the task. heartbeat_capture_claim ensures this for
// the request by holding it in its own frame.
Task<cloud::CloudResult<CaptureLeaseResponse>> send_capture_heartbeat(const cloud::CloudServices& cloud,
                                                                      const CaptureLeaseRequest& request) {
  // Comes before any network work, so a settings failure ends the call with nothing sent.
  auto installation_id = load_or_create_capture_installation_id(cloud.settings);
  if (!installation_id) co_return cloud::cloud_fail(std::move(installation_id).error());
  const CaptureLeaseBody body{request.claim_token, std::move(*installation_id), app_session_id()};
  auto context =
      co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment), std::nullopt);
  if (!context) co_return cloud::cloud_fail(std::move(context).error());
  // The claim id goes into the path and the token into the body: an id of "c1" gives
  // "/c1/heartbeat".
  auto reply = co_await send_capture_request(
      cloud, *context,
      CaptureRequest{.label = "capture heartbeat",
                     .path = "/" + capture_path_segment(request.claim_id) + "/heartbeat",
                     .json_body = json::write(body)});
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  co_return read_capture_reply<CaptureLeaseResponse>(*reply, "capture heartbeat");
}

// Request and local id are taken by value and live in the coroutine's frame, but the services and
// the database are references and must outlive it.
Task<Result<CaptureLeaseResponse>> heartbeat_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           CaptureLeaseRequest request,
                                                           std::optional<std::string> local_recording_id) {
  auto answered = co_await send_capture_heartbeat(*capture.cloud, request);
  if (!answered) co_return fail(heartbeat_error_text(answered.error()));
  const CaptureLeaseResponse& reply = *answered;

  // Suppression is keyed by the local recording, so a heartbeat without one leaves it alone. Since
  // the owner's answer clears the mark as well, a desktop that was an observer on one beat and
  // becomes owner on the next can upload again.
  if (local_recording_id) {
    if (reply.role == CaptureLeaseRole::Owner)
      capture.state->clear_capture_suppression(*local_recording_id);
    else
      capture.state->suppress_capture_upload(*local_recording_id);
  }

  // Must finish before the row change is chosen: its outcome is the link_stored argument of
  // heartbeat_claim_change.
  auto linked = co_await persist_canonical_recording_link_within(
      db::kClaimContextWriteDeadline, capture, db, local_recording_id, canonical_recording_reference(reply));
  if (!linked) {
    QL_WARN("[CaptureCoordination]", "{}; scheduling retry", linked.error().message);
    // The reply is copied into the task because the steps below still read it. The call starts
    // nothing when the local id or the reference is missing.
    spawn_heartbeat_canonical_link(capture.cloud->runtime.executor(), local_recording_id, reply,
                                   heartbeat_canonical_link_task(capture, db));
  }

  auto change = heartbeat_claim_change(reply, request.claim_id, linked.has_value());
  // Noted now because the change is moved into the write below and cannot be inspected afterwards.
  const bool forgets = std::holds_alternative<Change::Forget>(change.value);
  auto write = co_await db::create_capture_claim_context_within(
      db::kClaimContextWriteDeadline, claim_scope_resolver(capture.cloud), db, std::nullopt, local_recording_id,
      std::nullopt, std::move(change));
  if (!write.in_time) QL_WARN("", "{}", db::kHeartbeatClaimWriteLate);
  // The token goes only when the row is to be forgotten; a refreshed or kept claim still needs it.
  // Its key takes the workspace and environment from the scope, so without a scope this step is
  // skipped.
  if (forgets)
    if (auto scope = claim_persistence_scope(*capture.cloud))
      co_await forget_claim_token(capture, ClaimTokenKey{scope->workspace_id, scope->environment, request.claim_id});
  co_return reply;
}

// Reads the request after suspending, so the caller must keep it and the services alive until the
// task ends, as with the heartbeat.
Task<cloud::CloudResult<CaptureReleaseResponse>> release_capture(const cloud::CloudServices& cloud,
                                                                 const CaptureReleaseRequest& request) {
  auto installation_id = load_or_create_capture_installation_id(cloud.settings);
  if (!installation_id) co_return cloud::cloud_fail(std::move(installation_id).error());
  const CaptureReleaseBody body{request.claim_token, std::move(*installation_id), app_session_id(), request.reason};
  auto context =
      co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment), std::nullopt);
  if (!context) co_return cloud::cloud_fail(std::move(context).error());
  auto reply = co_await send_capture_request(
      cloud, *context,
      CaptureRequest{.label = "capture release",
                     .path = "/" + capture_path_segment(request.claim_id) + "/release",
                     .json_body = json::write(body)});
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  co_return read_capture_reply<CaptureReleaseResponse>(*reply, "capture release");
}

Task<Result<CaptureReleaseResponse>> release_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           CaptureReleaseRequest request) {
  auto released = co_await release_capture(*capture.cloud, request);
  // Returning here leaves the row and the token in place, so the claim can still be released
  // later.
  if (!released) co_return fail(released.error().message());

  auto scope = claim_persistence_scope(*capture.cloud);
  // The cloud has already let the claim go, so a missing scope costs only the local cleanup and
  // the command still succeeds.
  if (!scope) {
    QL_WARN("[CaptureCoordination]", "{}", scope.error().message);
    co_return *released;
  }
  std::string workspace_id = scope->workspace_id;
  // The request overrides the workspace only, never the environment. With "w1" selected, " w2 "
  // addresses the row under "w2", while "  " leaves "w1".
  if (request.workspace_id) {
    const auto trimmed = text::trim_white_space(*request.workspace_id);
    if (!trimmed.empty()) workspace_id = std::string(trimmed);
  }
  auto deleted = co_await db::delete_capture_claim(db, workspace_id, scope->environment, request.claim_id);
  if (!deleted)
    QL_WARN("[CaptureCoordination]", "{}", fmt::format(db::kForgetClaimFailed, deleted.error().message));
  // Runs even when deleting the row failed, and uses the same workspace, environment and claim id
  // as the deletion.
  co_await forget_claim_token(capture, ClaimTokenKey{workspace_id, scope->environment, request.claim_id});
  co_return *released;
}

}  // namespace ql::capture_coordination
