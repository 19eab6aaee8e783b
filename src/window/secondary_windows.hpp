#pragma once
// The windows the front end opens for a task: the first-run setup
// ("setup"), the screen-recording setup ("screen-recording") and the
// camera preview ("camera-preview"). Each is created hidden and shown by
// its page once it has drawn; a delayed reveal shows it should the page
// never get there. An existing window is shown again (the camera preview
// without the focus).

#include <string_view>

#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::window {

// Shows and focuses "setup", or creates it with a reveal after 1.5 s.
Result<void> open_setup_window(platform::AppHandle& app);
// Shows and focuses "screen-recording", or creates it with a reveal after
// 1.5 s.
Result<void> open_screen_recording_window(platform::AppHandle& app);
// Hides (error dropped) and destroys "screen-recording" when it exists.
Result<void> close_screen_recording_window(platform::AppHandle& app);
// The camera preview at `position`'s corner of the primary work area,
// content protected: an existing one is given back its size and shown, a
// new one is shown 300 ms after it is created. Placement and protection
// failures are dropped.
Result<void> open_camera_preview_window(platform::AppHandle& app, std::string_view position);
// Destroys "camera-preview" when it exists.
Result<void> close_camera_preview_window(platform::AppHandle& app);

}  // namespace ql::window
