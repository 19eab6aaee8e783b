#pragma once
// Pausing or resuming the hosted bot's recording of a meeting when the bot
// is the meeting's canonical capture: the user's wish goes to the cloud
// with the caller's request id, and the cloud's view of the control state
// comes back. A server without the control endpoint answers 404, which
// reads as an error carrying "hosted_recording_control_unsupported".

#include <chrono>
#include <string>
#include <string_view>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "core/runtime.hpp"

namespace ql::capture_coordination {

inline constexpr std::string_view kHostedControlUnsupported = "hosted_recording_control_unsupported";
inline constexpr std::chrono::seconds kHostedControlTimeout{15};

// `api_base` + "/v3/rest/recorder/captures/" + the id percent-encoded +
// "/recording-control".
std::string hosted_recording_control_url(std::string_view api_base, std::string_view recording_public_id);

Task<cloud::CloudResult<HostedRecordingControlResponse>> control_hosted_recording(
    const cloud::CloudServices& cloud, HostedRecordingControlRequest request);

}  // namespace ql::capture_coordination
