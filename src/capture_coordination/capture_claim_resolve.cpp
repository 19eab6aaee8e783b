#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::capture_claim_resolve"
#include "capture_coordination/capture_claim_resolve.hpp"

#include <fmt/format.h>

#include "capture_coordination/canonical_links.hpp"
#include "capture_coordination/capture_decisions.hpp"
#include "capture_coordination/capture_resolve.hpp"
#include "core/logger.hpp"
#include "db/capture_claims.hpp"

namespace ql::capture_coordination {
namespace {

using Change = db::CaptureClaimContextChange;

Task<Result<void>> store_capture_mode(const db::Database& db, std::string local_recording_id, CaptureMode mode) {
  co_return co_await db.run([id = std::move(local_recording_id),
                             mode = std::string(capture_mode_name(mode))](db::Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare("UPDATE recordings SET cloud_capture_mode = ?2 WHERE id = ?1"));
    st.bind_all(id, mode);
    QL_TRY(st.step());
    return {};
  });
}

}  // namespace

Task<Result<ResolveCaptureResponse>> resolve_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           ResolveCaptureRequest request) {
  const auto local_recording_id = request.local_recording_id;
  const auto request_claim_id = request.claim_id;
  ResolveCaptureRequest stored = request;
  stored.claim_token.reset();
  const std::optional<std::string> request_json = json::write(stored);

  auto resolved = co_await resolve_capture(*capture.cloud, std::move(request));
  if (!resolved) co_return fail(resolved.error().message());
  const ResolveCaptureResponse& reply = *resolved;

  const auto* owner = std::get_if<CaptureOwnerResolution>(&reply);
  if (local_recording_id) {
    const bool elsewhere = std::holds_alternative<CaptureObserverResolution>(reply) ||
                           std::holds_alternative<CaptureBotCanonicalResolution>(reply);
    if (elsewhere)
      capture.state->suppress_capture_upload(*local_recording_id);
    else
      capture.state->clear_capture_suppression(*local_recording_id);
    if (owner) {
      auto stored_mode = co_await store_capture_mode(db, *local_recording_id, owner->recording_mode);
      if (!stored_mode)
        QL_WARN("[CaptureCoordination]", "{}", fmt::format(kCaptureModeWriteFailed, stored_mode.error().message));
    }
  }

  auto linked = co_await persist_canonical_recording_link_within(db::kClaimContextWriteDeadline, capture, db,
                                                                 local_recording_id, canonical_recording_reference(reply));
  if (!linked) {
    QL_WARN("[CaptureCoordination]", "{}; scheduling retry", linked.error().message);
    spawn_resolve_canonical_link(capture.cloud->runtime.executor(), local_recording_id, reply,
                                 resolve_canonical_link_task(capture, db));
  }

  auto change = claim_persistence_action(reply, request_claim_id, linked.has_value());
  co_await keep_claim_token_aside(capture, change);
  if (const auto* forget = std::get_if<Change::Forget>(&change.value))
    if (auto scope = claim_persistence_scope(*capture.cloud))
      co_await forget_claim_token(capture, ClaimTokenKey{scope->workspace_id, scope->environment, forget->claim_id});
  auto write = co_await db::create_capture_claim_context_within(db::kClaimContextWriteDeadline,
                                                                claim_scope_resolver(capture.cloud), db, std::nullopt,
                                                                local_recording_id, request_json, std::move(change));
  if (!write.in_time) QL_WARN("", "{}", db::kResolveClaimWriteLate);
  co_return reply;
}

}  // namespace ql::capture_coordination
