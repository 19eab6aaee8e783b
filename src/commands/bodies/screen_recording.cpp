/*
 * Asks the managed ScreenRecorder for its screen and passes that to the source listing or the
 * support check.
 */
#include "commands/bodies/screen_recording.hpp"

#include "screen_recording/screen_capture_sources.hpp"
#include "screen_recording/screen_recorder.hpp"

namespace ql::commands::bodies {

// The error of a missing screen is returned with a prefix that names the listing.
Result<std::vector<screen_recording::ScreenCaptureSource>> list_screen_capture_sources(Call& call) {
  auto recorder = call.state<screen_recording::ScreenRecorder>("recorder");
  auto screen = recorder->screen();
  // Without a screen to ask, the displays cannot be listed.
  if (!screen) return fail("Failed to list displays: " + screen.error().message);
  return screen_recording::list_screen_capture_sources(**screen);
}

// A screen that cannot be obtained gives false, not an error, and the && keeps it from being
// dereferenced.
bool screen_recording_supported(Call& call) {
  auto recorder = call.state<screen_recording::ScreenRecorder>("recorder");
  auto screen = recorder->screen();
  return screen && screen_recording::screen_recording_supported(**screen);
}

}  // namespace ql::commands::bodies
