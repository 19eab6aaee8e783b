#pragma once
// Calendar events as the workspace sends them: the upcoming-events reply and
// the calendar event that recording rows embed. Read-only records: ids are
// kept as the JSON value received, times stay text, words stay free text.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

// The person row of a workspace user.
struct RawCalendarPerson {
  nlohmann::json id;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> avatar_url;
  bool operator==(const RawCalendarPerson&) const = default;
};
inline auto json_declaration(std::type_identity<RawCalendarPerson>) {
  using namespace json::decl;
  using R = RawCalendarPerson;
  return record<R>("RawCalendarPerson", field("id", &R::id), field("first_name", &R::first_name),
                   field("last_name", &R::last_name), field("avatar_url", &R::avatar_url));
}

struct RawCalendarUser {
  nlohmann::json id;
  std::optional<RawCalendarPerson> person;
  bool operator==(const RawCalendarUser&) const = default;
};
inline auto json_declaration(std::type_identity<RawCalendarUser>) {
  using namespace json::decl;
  using R = RawCalendarUser;
  return record<R>("RawCalendarUser", field("id", &R::id), field("person", &R::person));
}

// One settings row of an event; `value` is held as received, null included.
struct RawCalendarSetting {
  std::string setting;
  nlohmann::json value;
  std::optional<RawCalendarUser> user;
  bool operator==(const RawCalendarSetting&) const = default;
};
inline auto json_declaration(std::type_identity<RawCalendarSetting>) {
  using namespace json::decl;
  using R = RawCalendarSetting;
  return record<R>("RawCalendarSetting", field("setting", &R::setting), field("value", &R::value),
                   field("user", &R::user));
}

struct RawCalendarAttendee {
  std::optional<std::string> name;
  bool is_organizer = false;
  std::optional<RawCalendarUser> user;
  bool operator==(const RawCalendarAttendee&) const = default;
};
inline auto json_declaration(std::type_identity<RawCalendarAttendee>) {
  using namespace json::decl;
  using R = RawCalendarAttendee;
  return record<R>("RawCalendarAttendee", field("name", &R::name), field("is_organizer", &R::is_organizer, defaulted),
                   field("user", &R::user));
}

// One event of the upcoming window. Unlike RawCalendarEvent its two times
// are required and may not be null.
struct RawUpcomingEvent {
  nlohmann::json id;
  std::optional<std::string> ical_uid;
  std::optional<std::string> title;
  std::string start_time;
  std::string end_time;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_platform;
  bool is_recurring = false;
  std::vector<RawCalendarSetting> settings;
  std::vector<RawCalendarAttendee> attendees;
  bool operator==(const RawUpcomingEvent&) const = default;
};
inline auto json_declaration(std::type_identity<RawUpcomingEvent>) {
  using namespace json::decl;
  using R = RawUpcomingEvent;
  return record<R>("RawUpcomingEvent", field("id", &R::id), field("ical_uid", &R::ical_uid),
                   field("title", &R::title), field("start_time", &R::start_time), field("end_time", &R::end_time),
                   field("meeting_url", &R::meeting_url), field("meeting_platform", &R::meeting_platform),
                   field("is_recurring", &R::is_recurring, defaulted), field("settings", &R::settings, defaulted),
                   field("attendees", &R::attendees, defaulted));
}

// The `data` of the upcoming-events query: one page, ordered by start time
// then id.
struct CalendarEventsGraphQlResponse {
  std::vector<RawUpcomingEvent> calendar_event;
  bool operator==(const CalendarEventsGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CalendarEventsGraphQlResponse>) {
  using namespace json::decl;
  using R = CalendarEventsGraphQlResponse;
  return record<R>("CalendarEventsGraphQlResponse", field("calendar_event", &R::calendar_event));
}

// The calendar event of a recording row. Each query selects its own subset
// of keys; a key left out gives none (false for is_recurring).
struct RawCalendarEvent {
  nlohmann::json id;
  std::optional<std::string> ical_uid;
  std::optional<std::string> title;
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_platform;
  bool is_recurring = false;
  bool operator==(const RawCalendarEvent&) const = default;
};
inline auto json_declaration(std::type_identity<RawCalendarEvent>) {
  using namespace json::decl;
  using R = RawCalendarEvent;
  return record<R>("RawCalendarEvent", field("id", &R::id), field("ical_uid", &R::ical_uid),
                   field("title", &R::title), field("start_time", &R::start_time), field("end_time", &R::end_time),
                   field("meeting_url", &R::meeting_url), field("meeting_platform", &R::meeting_platform),
                   field("is_recurring", &R::is_recurring, defaulted));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CalendarEventsGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::RawCalendarEvent);
