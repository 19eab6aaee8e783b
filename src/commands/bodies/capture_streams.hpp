#pragma once
// Bodies of the capture client's transcript and report commands: the
// transcript relay's push and stop, the recording-event report, the hosted
// bot's recording control and live-transcript flag, and the canonical
// transcript's bot stream and dashboard subscriptions. Each runs over the
// capture stream services record.

#include <optional>

#include "capture_coordination/capture_coordination_requests.hpp"
#include "capture_coordination/capture_records.hpp"
#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

Result<void> report_capture_recording_event(Call& call);
Result<void> push_quillory_capture_transcript(Call& call);
Task<Result<void>> stop_quillory_capture_transcript_relay(Call& call);
Task<Result<capture_coordination::HostedRecordingControlResponse>> control_quillory_hosted_recording(Call& call);
Task<Result<void>> set_hosted_live_transcript_active(Call& call);
Task<Result<void>> stream_quillory_bot_transcript(Call& call);
Task<Result<void>> stream_quillory_cloud_transcript(Call& call);
void stop_quillory_cloud_transcript(Call& call);

}  // namespace ql::commands::bodies
