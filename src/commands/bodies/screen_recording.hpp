#pragma once
// Command wrappers of the screen-recording window's source list and the
// screen recording support check. Each finds the managed ScreenRecorder.

#include <vector>

#include "commands/command.hpp"
#include "screen_recording/screen_capture_source.hpp"

namespace ql::commands::bodies {

Result<std::vector<screen_recording::ScreenCaptureSource>> list_screen_capture_sources(Call& call);
bool screen_recording_supported(Call& call);

}  // namespace ql::commands::bodies
