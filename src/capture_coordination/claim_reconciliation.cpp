// Replays stored capture claims against the cloud and settles each row by the answer. The entry
// function finds the scope, prunes old rows, loads one batch and passes the rows in turn to a
// Reconciler, which counts those it forgets. For each row it restores the token, resolves the
// request, updates the upload suppression, stores the canonical link and then renews, releases or
// forgets the claim. A row that cannot be settled now stays in the table, which is what makes a
// later call try it again.
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::claim_reconciliation"
#include "capture_coordination/claim_reconciliation.hpp"

#include <fmt/format.h>

#include "capture_coordination/canonical_links.hpp"
#include "capture_coordination/capture_decisions.hpp"
#include "capture_coordination/capture_lease.hpp"
#include "capture_coordination/capture_resolve.hpp"
#include "core/logger.hpp"
#include "db/capture_claims.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/links.hpp"

namespace ql::capture_coordination {
namespace {

// Spliced into the SQL text because it is an expression: bound as a parameter it would be compared
// as a plain string. The prune uses < and the query >= with it, so a row exactly at the limit is
// kept.
constexpr const char* kAgeLimit = "datetime('now', '-6 hours')";

Task<Result<void>> prune_stale_claims(const db::Database& db) {
  co_return co_await db.run([](db::Connection& c) -> Result<void> {
    auto st = QL_TRY(c.prepare(fmt::format("DELETE FROM capture_claims WHERE updated_at < {}", kAgeLimit)));
    QL_TRY(st.step());
    return {};
  });
}

Task<Result<std::vector<db::CaptureClaimRow>>> recent_claims(const db::Database& db,
                                                             db::ClaimPersistenceScope scope) {
  co_return co_await db.run([scope = std::move(scope)](db::Connection& c) -> Result<std::vector<db::CaptureClaimRow>> {
    // The query applies the age limit itself, so old rows are not replayed even when the prune
    // failed. With 70 recent rows, the 64 least recently updated are taken and six wait for a
    // later call.
    auto st = QL_TRY(c.prepare(fmt::format(
        "SELECT workspace_id, environment, claim_id, role, claim_token, local_recording_id, request_json, "
        "sdk_upload_id, canonical_recording_public_id, created_at, updated_at FROM capture_claims "
        "WHERE workspace_id = ?1 AND environment = ?2 AND updated_at >= {} ORDER BY updated_at ASC LIMIT {}",
        kAgeLimit, kReconcileBatch)));
    st.bind_all(scope.workspace_id, scope.environment);
    // Rows are collected in full so that the statement is finished before any of them is handled;
    // handling waits on the cloud and writes to the same database.
    std::vector<db::CaptureClaimRow> rows;
    while (QL_TRY(st.step())) rows.push_back(QL_TRY(db::decode_capture_claim_row(st.row())));
    return rows;
  });
}

// Tells final refusals from errors worth another try. The 404 case is recognised by the start of
// the message, so "API error: 404" forgets the claim and "API error: 500" keeps it; rewording that
// message elsewhere would change the outcome here.
bool forgets_claim(const cloud::CloudError& error) {
  using Kind = cloud::CloudError::Kind;
  if (error.kind() == Kind::NotAuthenticated || error.kind() == Kind::PermissionDenied) return true;
  return error.kind() == Kind::ApiError && error.message().starts_with("API error: 404");
}

// Holds references only: the scope and the active recording id live in the frame of
// reconcile_persisted_capture_claims, which awaits each call and so outlives their use.
struct Reconciler {
  const CaptureServices& capture;
  const db::Database& db;
  const db::ClaimPersistenceScope& scope;
  const std::optional<std::string>& active_recording_id;
  std::uint64_t forgotten = 0;

  ClaimTokenKey token_key(const std::string& claim_id) const {
    return ClaimTokenKey{scope.workspace_id, scope.environment, claim_id};
  }

  // A deletion that fails leaves the row for the next call, so it is not
  // counted as handled.
  Task<void> forget(const db::CaptureClaimRow& row) {
    auto deleted = co_await db::delete_capture_claim(db, scope.workspace_id, scope.environment, row.claim_id);
    if (!deleted) {
      QL_WARN("[CaptureCoordination]", "{}", fmt::format(db::kForgetClaimFailed, deleted.error().message));
      co_return;
    }
    ++forgotten;
    // The token goes only after its row is gone. In the other order, a failed deletion would leave
    // a row to be replayed without its token.
    co_await forget_claim_token(capture, token_key(row.claim_id));
  }

  Task<void> renew(const db::CaptureClaimRow& row, const ResolveCaptureResponse& reply) {
    auto change = claim_persistence_action(reply, row.claim_id, false);
    // Must come before the next call, which moves the change away.
    co_await keep_claim_token_aside(capture, change);
    co_await db::create_capture_claim_context(claim_scope_resolver(capture.cloud), db, scope.workspace_id,
                                              row.local_recording_id, row.request_json, std::move(change));
  }

  Task<void> handle(const db::CaptureClaimRow& row) {
    // A request that cannot be parsed could not be replayed by a later call either, so its row is
    // forgotten at once.
    auto request = json::read<ResolveCaptureRequest>(row.request_json);
    if (!request) {
      co_await forget(row);
      co_return;
    }
    // The stored request carries no token: the store keeps it.
    if (request->claim_id && !request->claim_token)
      request->claim_token = capture.claim_tokens->load(token_key(*request->claim_id));
    auto replayed = co_await resolve_capture(*capture.cloud, std::move(*request));
    if (!replayed) {
      if (forgets_claim(replayed.error())) {
        co_await forget(row);
      } else {
        QL_WARN("[CaptureCoordination]", "persisted claim replay deferred: {}", replayed.error().message());
      }
      co_return;
    }
    const ResolveCaptureResponse& reply = *replayed;
    // Set from the fresh answer in both directions: observer and bot-canonical answers hold the
    // upload back, and any other answer lifts an earlier hold. Rows without a local recording have
    // nothing to hold.
    if (row.local_recording_id) {
      if (std::holds_alternative<CaptureObserverResolution>(reply) ||
          std::holds_alternative<CaptureBotCanonicalResolution>(reply))
        capture.state->suppress_capture_upload(*row.local_recording_id);
      else
        capture.state->clear_capture_suppression(*row.local_recording_id);
    }
    // The result is kept because the link decision below depends on it: the row is forgotten only
    // if the link was stored, otherwise it remains as a fallback besides the scheduled retry.
    auto linked =
        co_await persist_canonical_recording_link(capture, db, row.local_recording_id, canonical_recording_reference(reply));
    if (!linked) {
      QL_WARN("[CaptureCoordination]", "{}; scheduling retry", linked.error().message);
      spawn_resolve_canonical_link(capture.cloud->runtime.executor(), row.local_recording_id, reply,
                                   resolve_canonical_link_task(capture, db));
    }

    const auto decision = persisted_claim_decision(row.local_recording_id, active_recording_id, reply);
    if (std::holds_alternative<KeepClaim>(decision) || std::holds_alternative<WaitForClaim>(decision)) {
      co_await renew(row, reply);
    } else if (const auto* orphan = std::get_if<ReleaseOrphanClaim>(&decision)) {
      auto released = co_await release_capture(
          *capture.cloud,
          CaptureReleaseRequest{orphan->claim_id, orphan->claim_token, CaptureReleaseReason::ApplicationExit});
      // The row is dropped only once the cloud has accepted the release; until then it holds what
      // is needed to ask again.
      if (released)
        co_await forget(row);
      else
        QL_WARN("[CaptureCoordination]", "orphaned owner claim release deferred: {}", released.error().message());
    } else if (std::holds_alternative<LinkClaimRecording>(decision)) {
      if (linked) co_await forget(row);
    } else {
      co_await forget(row);
    }
  }
};

}  // namespace

Task<Result<std::uint64_t>> reconcile_persisted_capture_claims(const CaptureServices& capture,
                                                               const db::Database& db,
                                                               std::optional<std::string> active_recording_id) {
  auto scope = claim_persistence_scope(*capture.cloud);
  // Returns before the prune, so without a scope no row is touched.
  if (!scope) co_return std::unexpected(scope.error());
  if (auto pruned = co_await prune_stale_claims(db); !pruned)
    QL_WARN("[CaptureCoordination]", "failed to prune stale capture claims: {}", pruned.error().message);
  auto rows = co_await recent_claims(db, *scope);
  if (!rows) co_return std::unexpected(rows.error());
  Reconciler reconciler{capture, db, *scope, active_recording_id};
  // Each row is awaited before the next starts, so the counter needs no lock. Of three rows, one
  // renewed, one forgotten and one whose deletion failed, the result is 1.
  for (const auto& row : *rows) co_await reconciler.handle(row);
  co_return reconciler.forgotten;
}

}  // namespace ql::capture_coordination
