#include "capture_coordination/hosted_live_transcript_check.hpp"

#include "core/text.hpp"

namespace ql::capture_coordination {

Result<HostedLiveTranscriptActivityRequest> validate_hosted_live_transcript_activity(
    HostedLiveTranscriptActivityRequest request) {
  request.recording_id = std::string(text::trim_white_space(request.recording_id));
  if (request.recording_id.empty() || request.recording_id.size() > 256) return fail("Local recording ID is invalid");
  request.source = std::string(text::trim_white_space(request.source));
  if (request.source != "quillory_team" && request.source != "quillory_bot" && request.source != "dazize_realtime")
    return fail("Live transcript source is not canonical");
  return request;
}

}  // namespace ql::capture_coordination
