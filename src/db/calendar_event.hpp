#pragma once
// A calendar event as the calendar module sends it to the front end, and
// reading it back from the front end's JSON (the "event" argument of
// is_video_meeting and link_recording_to_calendar_event).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "json/codec.hpp"

namespace ql::db {

struct Attendee {
  std::optional<std::string> name;
  std::optional<std::string> email;
  bool operator==(const Attendee&) const = default;
};

using RgbColor = std::array<std::uint8_t, 3>;

struct CalendarEvent {
  std::string id;
  std::string title;
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  bool is_all_day = false;
  std::optional<std::string> calendar_name;
  std::optional<RgbColor> calendar_color;
  std::vector<Attendee> attendees;
  std::optional<std::string> meeting_url;
  bool operator==(const CalendarEvent&) const = default;
};

inline auto json_declaration(std::type_identity<Attendee>) {
  using namespace ql::json::decl;
  return record<Attendee>("Attendee", field("name", &Attendee::name), field("email", &Attendee::email));
}

// Every member has its place in the 11-element array form (null for the
// optional ones); the colour is a tuple of three u8.
inline auto json_declaration(std::type_identity<CalendarEvent>) {
  using namespace ql::json::decl;
  using E = CalendarEvent;
  return record<E>("CalendarEvent", field("id", &E::id), field("title", &E::title),
                   field("startTime", &E::start_time), field("endTime", &E::end_time),
                   field("location", &E::location), field("notes", &E::notes), field("isAllDay", &E::is_all_day),
                   field("calendarName", &E::calendar_name), field("calendarColor", &E::calendar_color),
                   field("attendees", &E::attendees), field("meetingUrl", &E::meeting_url));
}

// The event's JSON as the calendar module writes it (camelCase keys in field
// order, the colour as an array of three numbers, absent values as null).
nlohmann::ordered_json calendar_event_to_json(const CalendarEvent& e);

// The CalendarEvent a JSON value holds (object or 11-element array form),
// or the reader's error text. Every field must be present in the array
// form; in the object form the optional ones may be left out.
Result<CalendarEvent> calendar_event_from_value(const nlohmann::json& value);

}  // namespace ql::db

QL_JSON_EXTERN_READERS(ql::db::CalendarEvent);
