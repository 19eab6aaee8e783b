#pragma once
// The check of a hosted live-transcript report before it reaches the
// recording session.

#include "capture_coordination/capture_coordination_requests.hpp"
#include "core/error.hpp"

namespace ql::capture_coordination {

// The report with its recording id and source trimmed, or the user's text:
// "Local recording ID is invalid" (not 1 to 256 bytes), "Live transcript
// source is not canonical" (not "quillory_team", "quillory_bot" or
// "dazize_realtime", letter case included).
Result<HostedLiveTranscriptActivityRequest> validate_hosted_live_transcript_activity(
    HostedLiveTranscriptActivityRequest request);

}  // namespace ql::capture_coordination
