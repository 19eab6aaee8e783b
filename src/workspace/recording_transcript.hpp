#pragma once
// get_quillory_recording_transcript: a workspace recording's transcript in
// the segmentation asked for (utterances or monologues), looked up through
// the recording's detail and read from the workspace's REST service
// ("recordings/<public id>/transcript?type=..."), with a total time limit.

#include "cloud/cloud_services.hpp"
#include "cloud/recording_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// Signed out: no entries, and the id echoed (a UUID in canonical form as
// `recordingPublicId`, digits as `recordingId`). Texts: those of the
// detail lookup, "Recording not found or not shared with this user",
// "Could not fetch recording transcript: ...", the REST failure text for
// "Transcript fetch", "Invalid transcript response: ...". The public id
// goes into the path percent-encoded, so an odd id cannot leave it.
Task<Result<CloudTranscriptReply>> get_recording_transcript(cloud::CloudServices cloud,
                                                            cloud::GetCloudRecordingTranscriptRequest request);

}  // namespace ql::workspace
