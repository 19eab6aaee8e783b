// Keeps the stored claim of a workspace, environment and claim id in step with the changes it is
// given, and reads it back. Both public write functions go through apply_claim_change, which
// settles the scope, picks the SQL and its bindings, runs the statement through the database and
// turns a failure into a warning. The bounded form spawns that same path as a task of its own and
// shares a StatementAbandon with it, so a passed deadline can stop the statement without
// cancelling the task.
#define QL_LOG_TARGET "quillory_recorder_lib::db::capture_commands"

#include <fmt/format.h>
#include "db/capture_claims.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "db/statement_abandon.hpp"
#include "db/text.hpp"

namespace ql::db {

namespace {

// `excluded` is the row the INSERT would have added. With "u1" stored and NULL given,
// sdk_upload_id stays "u1", while a NULL claim_token overwrites the stored one. created_at is left
// out of the update, so it keeps the time of the first insert. The conflict target needs a unique
// index on exactly these three columns.
const char* const kPersistClaim =
    "INSERT INTO capture_claims ("
    "workspace_id, environment, claim_id, role, claim_token, local_recording_id, request_json, "
    "sdk_upload_id, canonical_recording_public_id, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
    "ON CONFLICT(workspace_id, environment, claim_id) DO UPDATE SET "
    "role = excluded.role, "
    "claim_token = excluded.claim_token, "
    "local_recording_id = excluded.local_recording_id, "
    "request_json = excluded.request_json, "
    "sdk_upload_id = COALESCE(excluded.sdk_upload_id, capture_claims.sdk_upload_id), "
    "canonical_recording_public_id = COALESCE(excluded.canonical_recording_public_id, "
    "capture_claims.canonical_recording_public_id), "
    "updated_at = CURRENT_TIMESTAMP";

// A claim without a row matches nothing, which SQLite does not treat as an error, so a refresh
// never creates a claim. The key comes first as ?1 to ?3 in all three statements; the bind_all
// calls rely on that order.
const char* const kRefreshClaim =
    "UPDATE capture_claims SET "
    "role = ?4, "
    "canonical_recording_public_id = COALESCE(?5, canonical_recording_public_id), "
    "updated_at = CURRENT_TIMESTAMP "
    "WHERE workspace_id = ?1 AND environment = ?2 AND claim_id = ?3";

const char* const kForgetClaim = "DELETE FROM capture_claims WHERE workspace_id = ?1 AND environment = ?2 AND claim_id = ?3";

// The text goes in as an argument, so braces in an error message are not taken for format fields.
void warn(std::string_view text) { QL_WARN("[CaptureCoordination]", "{}", text); }

// One statement on the pool, abandonable when `abandon` is given. Returns
// true when it ran to completion.
template <class Bind>
Task<Result<void>> run_claim_statement(const Database& db, const char* sql, Bind bind,
                                       std::shared_ptr<StatementAbandon> abandon) {
  // The work owns the bindings and the abandon handle, as it runs later than this line; the SQL is
  // held as a bare pointer and so must be a string that lives on, like the constants above.
  auto work = [sql, bind = std::move(bind), abandon = std::move(abandon)](Connection& c) {
    auto statement = [&](Connection& conn) -> Result<void> {
      auto st = QL_TRY(conn.prepare(sql));
      bind(st);
      QL_TRY(st.execute());
      return {};
    };
    // Without a handle the statement runs directly and nothing here can cut it short.
    if (abandon) return abandon->run(c, statement);
    return statement(c);
  };
  co_return co_await db.run(std::move(work));
}

Task<void> apply_claim_change(const ClaimScopeResolver& scope, const Database& db,
                              std::optional<std::string> workspace_override,
                              std::optional<std::string> local_recording_id, std::optional<std::string> request_json,
                              CaptureClaimContextChange change, std::shared_ptr<StatementAbandon> abandon) {
  // Checked before the scope is resolved, so a change that writes nothing cannot warn about a
  // missing workspace.
  if (std::holds_alternative<CaptureClaimContextChange::Unchanged>(change.value)) co_return;

  // Calling an empty std::function would throw; an unset resolver becomes an ordinary failure
  // instead.
  auto resolved = scope ? scope() : Result<ClaimPersistenceScope>(fail(
                                        "Failed to select a workspace for claim persistence: no workspace selected"));
  if (!resolved) {
    warn(resolved.error().message);
    co_return;
  }
  std::string workspace_id = resolved->workspace_id;
  // The override replaces only the workspace; the environment still comes from the scope. " ws1 "
  // gives "ws1", and a blank override leaves the scope's workspace in place.
  if (workspace_override) {
    const std::string_view trimmed = ql::text::trim_white_space(*workspace_override);
    if (!trimmed.empty()) workspace_id = std::string(trimmed);
  }
  const std::string environment = resolved->environment;

  const char* failure_format = nullptr;
  Result<void> done;
  if (auto* persist = std::get_if<CaptureClaimContextChange::Persist>(&change.value)) {
    // Has to come before the binding below, which dereferences request_json.
    if (!request_json) {
      warn(kClaimContextNeedsRequestBody);
      co_return;
    }
    failure_format = kPersistClaimFailed;
    // Named: g++ 12 destroys a lambda temporary inside co_await twice.
    auto bind = [=, p = *persist](Statement& st) {
      st.bind_all(workspace_id, environment, p.claim_id, p.role, p.claim_token, local_recording_id, *request_json,
                  p.sdk_upload_id, p.canonical_recording_public_id);
    };
    done = co_await run_claim_statement(db, kPersistClaim, std::move(bind), abandon);
  } else if (auto* refresh = std::get_if<CaptureClaimContextChange::Refresh>(&change.value)) {
    failure_format = kRefreshClaimFailed;
    auto bind = [=, r = *refresh](Statement& st) {
      st.bind_all(workspace_id, environment, r.claim_id, r.role, r.canonical_recording_public_id);
    };
    done = co_await run_claim_statement(db, kRefreshClaim, std::move(bind), abandon);
  } else if (auto* forget = std::get_if<CaptureClaimContextChange::Forget>(&change.value)) {
    failure_format = kForgetClaimFailed;
    auto bind = [=, f = *forget](Statement& st) { st.bind_all(workspace_id, environment, f.claim_id); };
    done = co_await run_claim_statement(db, kForgetClaim, std::move(bind), abandon);
  }
  // Work abandoned before it started has nothing to report: the caller
  // already logged the missed deadline.
  if (!done && done.error().message != kStatementAbandoned) {
    warn(fmt::format(fmt::runtime(failure_format), done.error().message));
  }
}

}  // namespace

Task<void> create_capture_claim_context(const ClaimScopeResolver& scope, const Database& db,
                                        std::optional<std::string> workspace_override,
                                        std::optional<std::string> local_recording_id,
                                        std::optional<std::string> request_json, CaptureClaimContextChange change) {
  // The null handle means no time limit: the caller waits until the write has ended.
  co_await apply_claim_change(scope, db, std::move(workspace_override), std::move(local_recording_id),
                              std::move(request_json), std::move(change), nullptr);
}

Task<BoundedClaimWrite> create_capture_claim_context_within(Duration limit, ClaimScopeResolver scope, Database db,
                                                            std::optional<std::string> workspace_override,
                                                            std::optional<std::string> local_recording_id,
                                                            std::optional<std::string> request_json,
                                                            CaptureClaimContextChange change) {
  Clock& clock = db.clock();
  const Instant deadline = clock.now() + limit;
  // Shared, because this call and the write may each be the last to use it.
  auto abandon = std::make_shared<StatementAbandon>();
  auto ex = co_await boost::asio::this_coro::executor;
  // The write owns copies of everything it uses: it may outlive this call.
  auto write = spawn(ex, [scope = std::move(scope), db, workspace_override = std::move(workspace_override),
                          local_recording_id = std::move(local_recording_id),
                          request_json = std::move(request_json), change = std::move(change),
                          abandon]() -> Task<void> {
    // scope and db are passed by reference into the closure, which therefore has to live until the
    // task ends.
    co_await apply_claim_change(scope, db, workspace_override, local_recording_id, request_json, change, abandon);
  });
  auto outcome = co_await write.join_until(clock, deadline);
  // Completed says nothing about success, since apply_claim_change logs its failures and returns
  // normally. Any other status is handled as a missed deadline.
  if (outcome.status == JoinStatus::Completed) co_return BoundedClaimWrite{true, write};
  // The write is not cancelled: it holds a pooled connection only inside
  // the blocking call, which the abandonment ends promptly.
  abandon->abandon();
  // The handle is returned here too, so the caller can still wait for the write to end.
  co_return BoundedClaimWrite{false, write};
}

Task<Result<std::optional<CaptureClaimRow>>> get_capture_claim(const Database& db, std::string workspace_id,
                                                               std::string environment, std::string claim_id) {
  auto work = [workspace_id = std::move(workspace_id), environment = std::move(environment),
                             claim_id = std::move(claim_id)](Connection& c) -> Result<std::optional<CaptureClaimRow>> {
    // The ids are compared as given, without trimming: a claim written with the override " ws1 "
    // is found only under "ws1".
    auto st = QL_TRY(c.prepare(
        "SELECT workspace_id, environment, claim_id, role, claim_token, local_recording_id, request_json, "
        "sdk_upload_id, canonical_recording_public_id, created_at, updated_at FROM capture_claims "
        "WHERE workspace_id = ?1 AND environment = ?2 AND claim_id = ?3"));
    st.bind_all(workspace_id, environment, claim_id);
    // No row is a success holding an empty optional; a failed step or an undecodable row is
    // returned as an error.
    if (!QL_TRY(st.step())) return std::optional<CaptureClaimRow>();
    // Decoded inside the work, while the statement the row is read from still exists.
    return std::optional<CaptureClaimRow>(QL_TRY(decode_capture_claim_row(st.row())));
  };
  co_return co_await db.run(std::move(work));
}

}  // namespace ql::db
