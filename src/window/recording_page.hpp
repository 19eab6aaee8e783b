#pragma once
// The compact recording page: while a recording runs the front end may
// shrink the dashboard into a small page in the top-right corner of the
// work area, beside the meeting; when the recording ends it asks for the
// dashboard's old bounds back. The bounds before and right after the
// shrinking are kept in the one process-wide RecordingPageLayoutSlot
// (placement.hpp), in memory only.
//
// Both commands hold the slot's lock while they read and change it and
// while they apply, measure and put back layouts, so two calls never
// interleave their window changes; showing and focusing happen after the
// lock is released.

#include <optional>
#include <string>

#include "core/error.hpp"
#include "platform/shell.hpp"

namespace ql::window {

// Shows the dashboard (created hidden when missing) and focuses it unless
// `focus` is false. With `compact` true, a dashboard that is missing, or
// measured and neither maximized nor full screen, is made compact and its
// bounds before and after are kept; while a compact page is kept, any
// opening only moves its recording id to `recording_id` (when given).
// A dashboard that cannot be measured is logged and opened normally.
// Errors: the shell's texts; "No monitor available for the recording
// page"; "Failed to track the compact recording layout: {}" (the old
// bounds put back and nothing kept), or "{that}; failed to restore the
// previous layout: {}" when the old bounds could not be put back either
// (logged; the kept state stays).
Result<void> open_recording_page_window(platform::Shell& shell, std::optional<bool> focus,
                                        std::optional<std::string> recording_id, std::optional<bool> compact);

// Gives the dashboard its bounds from before the compact page. False when
// nothing is kept or `recording_id` names another recording (the kept
// state stays). True otherwise: the old bounds were put back (a missing
// dashboard is created hidden with them), or the user moved or resized the
// compact page by more than 2 pixels, or it could not be measured (logged),
// and the page stays where it is; the kept state is cleared in each case.
// Never shows or focuses the dashboard. Error: the shell's text, the kept
// state unchanged.
Result<bool> restore_dashboard_after_recording(platform::Shell& shell, std::optional<std::string> recording_id);

}  // namespace ql::window
