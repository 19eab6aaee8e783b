#pragma once
// Ties the recording this desktop makes of a meeting to the meeting's
// canonical cloud recording (a `cloud_recording_links` row of part 0 with
// source "canonical_capture"), and holds the local copy's own upload back
// meanwhile, so the meeting does not reach the workspace twice. A link the
// user released (chose to record locally) is final: it is never written
// again, only the recording's forced-local state is restored in memory.
//
// Also the scope the claim rows are kept under (selected workspace and
// current environment), which the claim commands share.
//
// Every operation takes the capture services record and the database;
// safe from any task (the process-wide state locks itself, the statement is
// idempotent per key).

#include <optional>
#include <string>

#include "capture_coordination/capture_decisions.hpp"
#include "capture_coordination/capture_services.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/capture_claims.hpp"
#include "db/database.hpp"

namespace ql::capture_coordination {

using namespace std::chrono_literals;

inline constexpr const char* kClaimScopeFailed = "Failed to select a workspace for claim persistence: {}";
inline constexpr const char* kLinkScopeFailed = "Failed to select a workspace for capture linking: {}";
inline constexpr const char* kLinkWriteFailed = "Failed to persist canonical recording link: {}";
inline constexpr const char* kLinkWriteLate =
    "canonical link write exceeded the local cache deadline (database contended)";

// "local" when the settings choose the local cloud, else "staging" when
// they choose staging, else "production".
std::string capture_environment_text(const cloud::CloudServices& cloud);

// The selected workspace and the environment text, or kClaimScopeFailed
// filled with the workspace error's text.
Result<db::ClaimPersistenceScope> claim_persistence_scope(const cloud::CloudServices& cloud);
db::ClaimScopeResolver claim_scope_resolver(std::shared_ptr<cloud::CloudServices> cloud);

// The claim token store's operations on the blocking pool (the credential
// store may block).
Task<void> save_claim_token(const CaptureServices& capture, ClaimTokenKey key, std::string token);
Task<void> forget_claim_token(const CaptureServices& capture, ClaimTokenKey key);
// Moves a Persist change's token into the store, under the scope the claim
// writer will use, so the row carries none; other changes stay as they are.
Task<void> keep_claim_token_aside(const CaptureServices& capture, db::CaptureClaimContextChange& change);

// In order: nothing to do without an id or a reference, or when the user
// forced the recording local; otherwise the upload is suppressed, then the
// link row written unless released (kLinkScopeFailed / kLinkWriteFailed on
// failure, the suppression staying). A released row leaves the recording
// forced local with its upload released.
Task<Result<void>> persist_canonical_recording_link(const CaptureServices& capture, const db::Database& db,
                                                    std::optional<std::string> local_recording_id,
                                                    std::optional<std::string> canonical_reference);

// The link step bounded by `limit` on the database's clock. A step past its
// limit is answered kLinkWriteLate; the step itself is not stopped, and as
// it is one idempotent statement a late completion is harmless (the retry
// task writes the same row).
Task<Result<void>> persist_canonical_recording_link_within(Duration limit, CaptureServices capture, db::Database db,
                                                           std::optional<std::string> local_recording_id,
                                                           std::optional<std::string> canonical_reference);

// The waits before the four attempts of a retry task: 250 ms, then four
// times longer each time, at most 10 s.
inline constexpr Duration kLinkRetryFirstWait = 250ms;
inline constexpr Duration kLinkRetryLongestWait = 10s;
inline constexpr int kLinkRetryAttempts = 4;

// The detached tasks that retry the link after a command's own attempt
// failed; `word` is "heartbeat" or "resolve" in their log lines.
HeartbeatLinkTask heartbeat_canonical_link_task(CaptureServices capture, db::Database db);
ResolveLinkTask resolve_canonical_link_task(CaptureServices capture, db::Database db);

}  // namespace ql::capture_coordination
