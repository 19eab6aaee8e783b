#pragma once
// The capture claim commands: the resolve, the lease's heartbeat, the
// claim's release, the reconciliation of persisted claims after a restart
// and the user's choice to record locally instead. Each reads its argument record, takes the capture services
// record and the database (the managed state "db", declared after the
// arguments) and hands them to the capture coordination.

#include <cstdint>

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
// No arguments; the recording in progress is read from the recorder state
// (none when the program runs without one).
Task<Result<std::uint64_t>> reconcile_persisted_capture_claims(Call& call);
// "localRecordingId", "desktop" (optional boolean).
Task<Result<bool>> force_local_capture(Call& call);

}  // namespace ql::commands::bodies
