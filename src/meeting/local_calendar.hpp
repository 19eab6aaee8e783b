#pragma once
// The calendars of the machine itself, as opposed to the cloud calendar
// the signed-in workspace serves (cloud_calendar.hpp).

#include <cstdint>
#include <vector>

#include "db/calendar_event.hpp"

namespace ql::meeting {

// The events of every local calendar that lie between `start_ms` and
// `end_ms` (milliseconds since the Unix epoch). The recorder reads no local
// calendar store on this platform: the list is always empty, never an
// error, and the meeting-link suggestions rely on the cloud calendar, which
// the front end offers through its own commands.
std::vector<db::CalendarEvent> local_calendar_events(std::int64_t start_ms, std::int64_t end_ms);

}  // namespace ql::meeting
