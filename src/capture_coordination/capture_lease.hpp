#pragma once
// The claim's lease while this desktop holds it: the heartbeat that renews
// it (and brings the local view of the meeting's capture up to date with
// the cloud's answer), and the release that gives it up. Both take the
// capture services record and the database; safe from any task, and two
// calls for one claim may overlap (every local write is keyed and
// repeatable).

#include <optional>
#include <string>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "capture_coordination/capture_services.hpp"
#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kHeartbeatCredentialRejected = "capture_heartbeat_error:credential_rejected";
inline constexpr const char* kHeartbeatTransient = "capture_heartbeat_error:transient";

// The heartbeat's failure text: kHeartbeatCredentialRejected for the
// not-authenticated and permission-denied kinds, kHeartbeatTransient for
// every other, then ": " and the error's text. The front end drops the
// lease at once on the first code only.
std::string heartbeat_error_text(const cloud::CloudError& error);

// POST ".../captures/<claim id>/heartbeat" (the id trimmed and encoded)
// with the token and both identities; the reply read as a
// CaptureLeaseResponse ("Invalid capture heartbeat response: ...").
Task<cloud::CloudResult<CaptureLeaseResponse>> send_capture_heartbeat(const cloud::CloudServices& cloud,
                                                                      const CaptureLeaseRequest& request);

// heartbeat_quillory_capture: the cloud's answer, after applying it here in
// order: the upload suppression of `local_recording_id` (owner clears it,
// observer and bot_canonical set it), the canonical link and the claim row
// (refreshed, forgotten or kept; keyed by the claim id as received), each
// of the last two bounded by 1.5 s with a warning (and, for the link, a
// detached retry) when late or failing. Those never change the reply. A
// failure of the cloud exchange is heartbeat_error_text and changes
// nothing here.
Task<Result<CaptureLeaseResponse>> heartbeat_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           CaptureLeaseRequest request,
                                                           std::optional<std::string> local_recording_id);

// POST ".../captures/<claim id>/release" with the token, both identities
// and the reason; the reply read as a CaptureReleaseResponse ("Invalid
// capture release response: ..."). The reconciliation of persisted claims
// uses it too.
Task<cloud::CloudResult<CaptureReleaseResponse>> release_capture(const cloud::CloudServices& cloud,
                                                                 const CaptureReleaseRequest& request);

// release_quillory_capture: release_capture, then (whatever "released"
// says) the claim row forgotten under the request's trimmed "workspaceId"
// when not blank, else the selected one, and the claim id as received. A
// failure of the cloud exchange keeps the row; a failure to forget it is
// logged only.
Task<Result<CaptureReleaseResponse>> release_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           CaptureReleaseRequest request);

}  // namespace ql::capture_coordination
