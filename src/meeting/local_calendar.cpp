#include "meeting/local_calendar.hpp"

namespace ql::meeting {

std::vector<db::CalendarEvent> local_calendar_events(std::int64_t, std::int64_t) { return {}; }

}  // namespace ql::meeting
