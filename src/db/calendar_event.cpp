/*
 * Converts calendar events to and from JSON through the declared record codec, reparsing written
 * text to keep field order.
 */
#include "db/calendar_event.hpp"

namespace ql::db {

nlohmann::ordered_json calendar_event_to_json(const CalendarEvent& e) {
  return nlohmann::ordered_json::parse(json::write(e));
}

Result<CalendarEvent> calendar_event_from_value(const nlohmann::json& value) {
  return json::from_value<CalendarEvent>(value);
}

}  // namespace ql::db

QL_JSON_INSTANTIATE_READERS(ql::db::CalendarEvent);
