// Ties local recordings to their canonical captures by writing cloud links, and moves claim tokens
// into the token store. persist_canonical_recording_link() does the linking; one wrapper bounds it
// with a deadline, and a retry loop serves the heartbeat and resolve tasks. Links and tokens are
// keyed by the selected workspace and the environment, read anew for each write. The upload
// suppression in the shared capture state is set before the database write and outlasts its
// failure.
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::canonical_links"
#include "capture_coordination/canonical_links.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"

namespace ql::capture_coordination {
namespace {

constexpr const char* kCanonicalSource = "canonical_capture";

// The retry loop both tasks share; `reference` is computed once, as the
// stored reply does not change between attempts.
Task<void> retry_canonical_link(CaptureServices capture, db::Database db, std::string local_recording_id,
                                std::optional<std::string> reference, std::string word) {
  Duration wait = kLinkRetryFirstWait;
  for (int attempt = 1; attempt <= kLinkRetryAttempts; ++attempt) {
    // The wait comes before the first attempt too. With a first wait of w the next are 4w and 16w,
    // each capped at the longest wait.
    co_await sleep_for(capture.cloud->clock(), wait);
    auto done = co_await persist_canonical_recording_link(capture, db, local_recording_id, reference);
    // Success includes having nothing to link, so a reply without a reference ends the loop at the
    // first attempt.
    if (done) co_return;
    // The attempt's own text is dropped: the numbers say enough, and the
    // final line says what it means.
    QL_WARN("[CaptureCoordination]", "canonical {} link retry {}/4 failed", word, attempt);
    wait = std::min<Duration>(wait * 4, kLinkRetryLongestWait);
  }
  QL_ERROR("[CaptureCoordination]",
           "canonical {} link could not be persisted; process-local upload suppression remains active", word);
}

}  // namespace

// Local is tested before staging and wins if both apply. The text is part of the link and token
// keys, so changing a word would leave stored entries unmatched.
std::string capture_environment_text(const cloud::CloudServices& cloud) {
  if (cloud::use_local_environment(cloud.environment)) return "local";
  if (cloud::use_staging_environment(cloud.environment)) return "staging";
  return "production";
}

Result<db::ClaimPersistenceScope> claim_persistence_scope(const cloud::CloudServices& cloud) {
  auto workspace = cloud::require_selected_workspace(cloud.settings);
  if (!workspace) return fail(fmt::format(kClaimScopeFailed, workspace.error().message()));
  return db::ClaimPersistenceScope{std::move(*workspace), capture_environment_text(cloud)};
}

// The scope is worked out at each call, so a workspace selected later is picked up. The closure
// shares ownership of the services.
db::ClaimScopeResolver claim_scope_resolver(std::shared_ptr<cloud::CloudServices> cloud) {
  return [cloud = std::move(cloud)]() { return claim_persistence_scope(*cloud); };
}

// The store is called on the blocking pool. The lambda is a coroutine without captures: its
// parameters live in the coroutine's frame, whereas captures would be lost with the temporary
// lambda.
Task<void> save_claim_token(const CaptureServices& capture, ClaimTokenKey key, std::string token) {
  co_await run_on(capture.cloud->runtime.blocking_pool().get_executor(),
                  [](std::shared_ptr<ClaimTokenStore> tokens, ClaimTokenKey key, std::string token) -> Task<void> {
                    tokens->save(key, token);
                    co_return;
                  }(capture.claim_tokens, std::move(key), std::move(token)));
}

// The key must have the same workspace, environment and claim id as when the token was saved.
Task<void> forget_claim_token(const CaptureServices& capture, ClaimTokenKey key) {
  co_await run_on(capture.cloud->runtime.blocking_pool().get_executor(),
                  [](std::shared_ptr<ClaimTokenStore> tokens, ClaimTokenKey key) -> Task<void> {
                    tokens->forget(key);
                    co_return;
                  }(capture.claim_tokens, std::move(key)));
}

Task<void> keep_claim_token_aside(const CaptureServices& capture, db::CaptureClaimContextChange& change) {
  auto* persist = std::get_if<db::CaptureClaimContextChange::Persist>(&change.value);
  if (!persist || !persist->claim_token) co_return;
  // Taken out before the scope is looked up, so the change goes on without the token on every path
  // from here.
  auto token = std::exchange(persist->claim_token, std::nullopt);
  auto scope = claim_persistence_scope(*capture.cloud);
  if (!scope) co_return;  // the writer logs the missing scope and writes nothing
  co_await save_claim_token(capture, ClaimTokenKey{scope->workspace_id, scope->environment, persist->claim_id},
                            std::move(*token));
}

Task<Result<void>> persist_canonical_recording_link(const CaptureServices& capture, const db::Database& db,
                                                    std::optional<std::string> local_recording_id,
                                                    std::optional<std::string> canonical_reference) {
  // A missing id or reference is a success without any effect, so callers can pass their optionals
  // straight through.
  if (!local_recording_id || !canonical_reference) co_return Result<void>{};
  const std::string& id = *local_recording_id;
  // Must come before the suppression below, or a recording the user forced to be local would lose
  // its upload.
  if (capture.state->is_local_capture_forced(id)) co_return Result<void>{};
  // Set before the first step that can fail or suspend, so the upload is already held back while
  // the link is being written and stays so if the write fails.
  capture.state->suppress_capture_upload(id);

  auto workspace = cloud::require_selected_workspace(capture.cloud->settings);
  if (!workspace) co_return fail(fmt::format(kLinkScopeFailed, workspace.error().message()));
  db::LinkKey key{id, std::move(*workspace), capture_environment_text(*capture.cloud)};
  auto written = co_await db::upsert_cloud_link_unless_released(db, std::move(key), std::move(canonical_reference),
                                                                kCanonicalSource, "processing", std::nullopt);
  if (!written) co_return fail(fmt::format(kLinkWriteFailed, written.error().message));
  // An error was handled above; a false value means the link had been released and nothing was
  // written.
  if (!*written) {
    // The user released this link: their choice of a local recording
    // stands, in this process too.
    capture.state->clear_capture_suppression(id);
    // Undoing the suppression alone is not enough: the forced mark makes the next call return
    // early instead of suppressing again.
    capture.state->mark_local_capture_forced(id);
    capture.state->force_local_capture_for(id);
    QL_INFO("[CaptureCoordination]",
            "Skipped the canonical link for {}: the user already chose to record locally", id);
  }
  co_return Result<void>{};
}

Task<Result<void>> persist_canonical_recording_link_within(Duration limit, CaptureServices capture, db::Database db,
                                                           std::optional<std::string> local_recording_id,
                                                           std::optional<std::string> canonical_reference) {
  if (!local_recording_id || !canonical_reference) co_return Result<void>{};
  Clock& clock = db.clock();
  // Measured on the database's clock, the same one join_until() waits on.
  const Instant deadline = clock.now() + limit;
  auto ex = co_await boost::asio::this_coro::executor;
  // The step owns copies of what it uses: it may outlive this call.
  auto step = spawn(ex, [capture, db, local_recording_id, canonical_reference]() -> Task<Result<void>> {
    co_return co_await persist_canonical_recording_link(capture, db, local_recording_id, canonical_reference);
  });
  auto outcome = co_await step.join_until(clock, deadline);
  // Late does not mean unwritten: the step may still finish and store the link after this failure
  // is returned.
  if (outcome.status != JoinStatus::Completed) co_return fail(kLinkWriteLate);
  // The step ended without a result of its own, by an exception or a cancellation.
  if (outcome.error || !outcome.value) co_return fail(fmt::format(kLinkWriteFailed, "the write stopped"));
  co_return std::move(*outcome.value);
}

HeartbeatLinkTask heartbeat_canonical_link_task(CaptureServices capture, db::Database db) {
  // The closure can be called for many replies; each call gets its own copies and its own retry
  // loop.
  return [capture = std::move(capture), db = std::move(db)](std::string id, CaptureLeaseResponse reply) {
    return retry_canonical_link(capture, db, std::move(id), canonical_recording_reference(reply), "heartbeat");
  };
}

// Differs from the heartbeat task only in the reply type and the word used in the log.
ResolveLinkTask resolve_canonical_link_task(CaptureServices capture, db::Database db) {
  return [capture = std::move(capture), db = std::move(db)](std::string id, ResolveCaptureResponse reply) {
    return retry_canonical_link(capture, db, std::move(id), canonical_recording_reference(reply), "resolve");
  };
}

}  // namespace ql::capture_coordination
