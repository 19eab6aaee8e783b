/*
 * Judges a finished recording from track lengths already measured, without opening the file
 * itself. Video is held against the session and sound against the video, both with one tolerance,
 * and the first test that fails supplies the message.
 */
#include "screen_recording/capture_completeness.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ql::screen_recording {

Result<void> check_screen_capture_completeness(const ScreenCaptureMediaSummary& media, double session_seconds,
                                               bool require_audio) {
  if (!media.video_seconds) return fail("The screen recording has no video track");
  const double video = *media.video_seconds;
  // The 5 s floor applies up to a 250 s session: 100 s of session accepts 95 s of video, while 600
  // s allows 12 s to be missing.
  const double tolerance = std::max(session_seconds * 0.02, 5.0);
  if (session_seconds > video + tolerance)
    return fail(fmt::format("Screen capture saved only {:.1f} seconds of a {:.1f}-second session. The original audio "
                            "and camera files have been kept; this incomplete video will not be uploaded.",
                            video, session_seconds));
  if (require_audio && video > media.audio_seconds.value_or(0.0) + tolerance)
    return fail("Screen video is missing captured audio. Original files have been kept; this video will not be "
                "uploaded.");
  return {};
}

}  // namespace ql::screen_recording
