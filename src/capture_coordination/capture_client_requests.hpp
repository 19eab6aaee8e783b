#pragma once
// What the capture client's relay, reports and follower add to the shape of
// a capture request (capture_request.hpp): the credentials of the moment,
// the two credential headers for a request built by hand (the follower's
// event stream), the refusals that end a claim's relay or mute its
// reports, and the log tag of the capture client.

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "core/runtime.hpp"
#include "net/headers.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kCaptureLogTag = "[CaptureCoordination]";

// The credentials of one capture request: the staging choice of the
// settings, the selected workspace.
Task<cloud::CloudResult<cloud::CloudAuthContext>> capture_auth_context(const cloud::CloudServices& cloud);

// "Authorization" and "x-quillory-organization-key" of `context`.
net::Headers capture_headers(const cloud::CloudAuthContext& context);

// Not signed in, or permission denied: the cloud refused the caller or its
// claim, as against a failure worth trying again.
bool is_claim_refusal(const cloud::CloudError& error);

}  // namespace ql::capture_coordination
