#pragma once
// resolve_quillory_capture: asks the cloud who captures a meeting and
// brings this desktop's records in line with the answer before replying:
// the local recording's upload suppression, the owner's granted capture
// mode, the canonical link and the persisted claim. The link and the claim
// write each have 1.5 s; past that the answer goes out anyway (the link's
// retry task and the next resolve write them later). The claim's token is
// kept in the claim token store, never in the library: its row's token and
// the token inside its stored request are left out. Safe from any task;
// resolves may overlap.

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "capture_coordination/capture_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kCaptureModeWriteFailed = "failed to persist cloud capture mode: {}";

Task<Result<ResolveCaptureResponse>> resolve_capture_claim(const CaptureServices& capture, const db::Database& db,
                                                           ResolveCaptureRequest request);

}  // namespace ql::capture_coordination
