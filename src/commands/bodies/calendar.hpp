#pragma once
// The calendar commands whose bodies need nothing of the calendar module:
// the video-meeting test of an event, the calendar selection and the
// disconnected switch, both kept in "settings.json".

#include "commands/command.hpp"

namespace ql::commands::bodies {

// The video-meeting test of the event's location and notes.
bool is_video_meeting(Call& call);

// Stores "calendarIds" under `selected_calendar_ids` (none removes the
// key), saves, then asks the tray agenda to refresh. The store's text on
// failure; the agenda is then left alone.
Result<void> set_selected_calendar_ids(Call& call);

// Sets the process-wide calendar-disconnected flag and stores it under
// `calendar_disconnected`; only when that succeeds is the tray agenda asked
// to refresh.
Result<void> set_calendar_disconnected(Call& call);

}  // namespace ql::commands::bodies
