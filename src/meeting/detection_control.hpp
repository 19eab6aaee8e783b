#pragma once
// The front end's switches for meeting detection: the three flags owned
// here (`meeting_detection_enabled`, `auto_record_on_meeting`,
// `meeting_note_prompt_enabled`), whether a meeting is counted as active,
// and starting and stopping the detection loop.
//
// Every command locks AppState first and a cell second, never the other
// way round, and releases AppState before it waits for the loop or the
// prompt window. A setter writes the cell before it opens the settings
// store, so the value is in force even when storing it fails.

#include <memory>

#include "app/app_state.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::db {
class Database;
}  // namespace ql::db

namespace ql::meeting {

// How long a stop waits for the cancelled loop to end before it carries
// on and leaves the loop to end by itself.
inline constexpr Duration kDetectionLoopStopBound = std::chrono::seconds(5);

Task<bool> get_meeting_detection_enabled(std::shared_ptr<app::SharedAppState> shared);
// Stores the switch. Switching off also stops the loop, clears
// `meeting_active`, closes the take-notes prompt and emits "meeting-ended"
// then "meeting-auto-hide" (payload null). It does so even when the store
// cannot be opened or saved: detection is off in memory either way, and a
// loop left running would go on acting on meetings. The reply is then the
// store's error ("Failed to get settings store: {}", or the save's own
// text). A prompt that cannot be closed makes its error the reply and
// sends neither event. Switching on only stores: it starts no loop.
Task<Result<void>> set_meeting_detection_enabled(MeetingServices services, std::shared_ptr<app::SharedAppState> shared,
                                                 bool enabled);

Task<bool> get_auto_record_on_meeting(std::shared_ptr<app::SharedAppState> shared);
Task<Result<void>> set_auto_record_on_meeting(SettingsStores& settings, std::shared_ptr<app::SharedAppState> shared,
                                              bool enabled);

Task<bool> get_meeting_note_prompt_enabled(std::shared_ptr<app::SharedAppState> shared);
// Switching off, once stored, closes the prompt (its error is the reply).
Task<Result<void>> set_meeting_note_prompt_enabled(MeetingServices services,
                                                   std::shared_ptr<app::SharedAppState> shared, bool enabled);

// `meeting_active`.
Task<bool> get_meeting_detection_status(std::shared_ptr<app::SharedAppState> shared);

// Spawns the detector's loop (meeting_detector_of) unless detection is
// switched off or a loop is running (its task not finished); the check and
// the storing of the new task and flag are one hold of AppState's lock, so
// two starts never run two loops. The loop reads the recording's row from
// `database` while it is open (none: no row is read).
Task<void> start_meeting_detection(MeetingServices services, std::shared_ptr<app::SharedAppState> shared,
                                   std::weak_ptr<db::Database> database = {});

// Stops the loop (flag false, task cancelled and awaited up to
// kDetectionLoopStopBound), clears `meeting_active` and closes the prompt,
// whose error is the reply. No event.
Task<Result<void>> stop_meeting_detection(MeetingServices services, std::shared_ptr<app::SharedAppState> shared);

}  // namespace ql::meeting
