#pragma once
// The resolve request: asks the cloud who captures a meeting (this desktop
// as owner, another device, the hosted bot, or nobody yet). Used by the
// resolve command and by the reconciliation of persisted claims.

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kCaptureRequestIdRequired = "Capture request ID is required.";

// In this order, the first failure being the answer:
//  1. a request id blank after trimming: ApiError "Capture request ID is
//     required.", before the settings or the network are touched;
//  2. the installation id (load_or_create_capture_installation_id);
//  3. the body: the request's members unchanged (the id is not trimmed)
//     with the installation and app session ids;
//  4. the context: resolve_cloud_auth_context with the settings' staging
//     choice and the selected workspace;
//  5. POST ".../captures/resolve" (send_capture_request), its reply read as
//     a ResolveCaptureResponse ("Invalid capture resolution response:
//     ..." when it does not read).
// No retry: the front end resolves again when it needs to.
Task<cloud::CloudResult<ResolveCaptureResponse>> resolve_capture(const cloud::CloudServices& cloud,
                                                                 ResolveCaptureRequest request);

}  // namespace ql::capture_coordination
