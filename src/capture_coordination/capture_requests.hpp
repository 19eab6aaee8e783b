#pragma once
// The shape every request to the cloud's capture endpoints shares: the
// workspace-scoped credentials of the moment, the address under
// "/v3/rest/recorder/captures" with each id segment percent-encoded, the
// two credential headers, a JSON body, the environment's shared client,
// and the status mapping of the cloud's errors.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::capture_coordination {

inline constexpr std::string_view kCapturesPath = "/v3/rest/recorder/captures";
// The tag of every log line of the capture client.
inline constexpr const char* kCaptureLogTag = "[CaptureCoordination]";

// The credentials of one capture request: the staging choice of the
// settings, the selected workspace.
Task<cloud::CloudResult<cloud::CloudAuthContext>> capture_auth_context(const cloud::CloudServices& cloud);

// `base` + "/v3/rest/recorder/captures/" + `id` percent-encoded + `tail`.
std::string capture_url(std::string_view base, std::string_view id, std::string_view tail);

// The two credential headers of `context`.
net::Headers capture_headers(const cloud::CloudAuthContext& context);

// Sends `method` `url` with `body` as JSON (none: no body) through the
// context's shared client. 2xx: the response, its body unread. A failure to
// send is the network kind with the client's text; any other status is
// cloud_error_from_status of it and its body.
Task<cloud::CloudResult<net::HttpResponse>> send_capture_request(const cloud::CloudServices& cloud,
                                                                 const cloud::CloudAuthContext& context,
                                                                 std::string method, std::string url,
                                                                 std::optional<std::string> json_body,
                                                                 std::optional<std::chrono::milliseconds> timeout);

// Whether `error` says the cloud refused the caller or its claim (not
// signed in, permission denied), as against a failure worth retrying.
bool is_claim_refusal(const cloud::CloudError& error);

}  // namespace ql::capture_coordination
