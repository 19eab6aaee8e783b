#pragma once
// The local record of the capture claims this desktop holds (table
// `capture_claims`), so a claim survives a restart and can later be
// reconciled, refreshed or released. One operation writes it:
// create_capture_claim_context applies one change (persist, refresh,
// forget, or nothing) for the selected workspace and current environment.
// Failures are logged, never returned.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/links.hpp"

namespace ql::db {

using namespace std::chrono_literals;

// Where claims are kept: the selected workspace and the current
// environment ("production", "staging" or "local").
struct ClaimPersistenceScope {
  std::string workspace_id;
  std::string environment;
};
// Gives the scope, or fails with "Failed to select a workspace for claim
// persistence: {}" (the capture commands supply it).
using ClaimScopeResolver = std::function<Result<ClaimPersistenceScope>()>;

struct CaptureClaimContextChange {
  // Insert, or update of the existing row. A missing sdk_upload_id or
  // canonical_recording_public_id keeps the stored one; a missing
  // claim_token clears it.
  struct Persist {
    std::string claim_id;
    std::string role;  // "owner" or "observer"
    std::optional<std::string> claim_token;
    std::optional<std::string> sdk_upload_id;
    std::optional<std::string> canonical_recording_public_id;
  };
  // Update of an existing row only.
  struct Refresh {
    std::string claim_id;
    std::string role;
    std::optional<std::string> canonical_recording_public_id;
  };
  // Delete of the row.
  struct Forget {
    std::string claim_id;
  };
  struct Unchanged {};

  std::variant<Unchanged, Persist, Refresh, Forget> value;
};

// The log texts of the failures, after "[CaptureCoordination] ".
inline constexpr const char* kClaimContextNeedsRequestBody = "Capture claim context requires the resolve request body";
inline constexpr const char* kPersistClaimFailed = "Failed to persist capture claim context: {}";
inline constexpr const char* kRefreshClaimFailed = "Failed to refresh capture claim context: {}";
inline constexpr const char* kForgetClaimFailed = "Failed to forget capture claim context: {}";

// Applies `change`. The workspace is `workspace_override` trimmed when not
// blank, else the scope's; but without a scope nothing is written at all.
// Persist needs `request_json`. Every failure is logged at warning level
// and the operation completes normally.
Task<void> create_capture_claim_context(const ClaimScopeResolver& scope, const Database& db,
                                        std::optional<std::string> workspace_override,
                                        std::optional<std::string> local_recording_id,
                                        std::optional<std::string> request_json, CaptureClaimContextChange change);

// The deadline the capture commands give a claim context write.
inline constexpr Duration kClaimContextWriteDeadline = 1500ms;
// What the capture commands log when the deadline passes first.
inline constexpr const char* kResolveClaimWriteLate =
    "[CaptureCoordination] claim context write exceeded the local cache deadline; the next resolve re-persists it";
inline constexpr const char* kHeartbeatClaimWriteLate =
    "[CaptureCoordination] claim context write exceeded the local cache deadline; the next heartbeat re-persists it";

struct BoundedClaimWrite {
  // True when the write finished (or failed and logged) within the deadline.
  bool in_time = false;
  // The write itself; after an abandonment it ends on its own shortly.
  JoinHandle<void> write;
};

// create_capture_claim_context bounded by `limit` on the runtime clock,
// counted from this call. When the limit passes first the write is
// abandoned: a statement not yet started never starts, a running one is
// interrupted (or, when it finishes first, it is one complete auto-
// committed statement), and a wait for a lock ends at once.
Task<BoundedClaimWrite> create_capture_claim_context_within(Duration limit, ClaimScopeResolver scope, Database db,
                                                            std::optional<std::string> workspace_override,
                                                            std::optional<std::string> local_recording_id,
                                                            std::optional<std::string> request_json,
                                                            CaptureClaimContextChange change);

// The stored claim, or none.
Task<Result<std::optional<CaptureClaimRow>>> get_capture_claim(const Database& db, std::string workspace_id,
                                                               std::string environment, std::string claim_id);

}  // namespace ql::db
