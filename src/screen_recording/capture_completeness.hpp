#pragma once
// Whether a finished screen recording's video is complete enough to serve as
// the recording's video and be uploaded.

#include "core/error.hpp"
#include "screen_recording/screen_media_inspection.hpp"

namespace ql::screen_recording {

// Fails with a user-facing reason when the file has no video track, its
// video is shorter than the session by more than the tolerance (the larger
// of 2 % of the session and 5 s), or, when `require_audio`, its sound track
// (0 s when absent) is shorter than the video by more than the tolerance.
Result<void> check_screen_capture_completeness(const ScreenCaptureMediaSummary& media, double session_seconds,
                                               bool require_audio);

}  // namespace ql::screen_recording
