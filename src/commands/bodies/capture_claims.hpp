#pragma once
// The capture claim commands: the resolve, the lease's heartbeat, the
// claim's release and the user's choice to record locally instead. Each reads its argument record, takes the capture services
// record and the database (the managed state "db", declared after the
// arguments) and hands them to the capture coordination.

#include "capture_coordination/capture_records.hpp"
#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "request" (ResolveCaptureRequest).
Task<Result<capture_coordination::ResolveCaptureResponse>> resolve_quillory_capture(Call& call);
// "request" (CaptureLeaseRequest), "localRecordingId" (text or null).
Task<Result<capture_coordination::CaptureLeaseResponse>> heartbeat_quillory_capture(Call& call);
// "request" (CaptureReleaseRequest).
Task<Result<capture_coordination::CaptureReleaseResponse>> release_quillory_capture(Call& call);
// "localRecordingId", "desktop" (optional boolean).
Task<Result<bool>> force_local_capture(Call& call);

}  // namespace ql::commands::bodies
