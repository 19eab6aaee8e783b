#include "db/calendar_event.hpp"

namespace ql::db {

namespace {

// The event as the codec reads it; the colour is read as a list of u8 and
// its length checked where the reader reaches it (see below).
struct CalendarEventWire {
  std::string id;
  std::string title;
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  bool is_all_day = false;
  std::optional<std::string> calendar_name;
  std::optional<std::vector<std::uint8_t>> calendar_color;
  std::vector<Attendee> attendees;
  std::optional<std::string> meeting_url;
};

[[maybe_unused]] auto json_declaration(std::type_identity<CalendarEventWire>) {
  using namespace ql::json::decl;
  using E = CalendarEventWire;
  return record<E>("CalendarEvent", field("id", &E::id), field("title", &E::title),
                   field("startTime", &E::start_time), field("endTime", &E::end_time),
                   field("location", &E::location), field("notes", &E::notes), field("isAllDay", &E::is_all_day),
                   field("calendarName", &E::calendar_name), field("calendarColor", &E::calendar_color),
                   field("attendees", &E::attendees), field("meetingUrl", &E::meeting_url));
}

constexpr std::size_t kColorIndex = 8;
constexpr std::string_view kColorKey = "calendarColor";

// The length error of a colour list whose elements are all valid u8.
std::optional<std::string> color_length_error(const nlohmann::json& color) {
  if (!color.is_array() || color.size() == 3) return std::nullopt;
  for (const auto& c : color) {
    // Any other fault of an element is the reader's own error.
    if (!c.is_number_integer()) return std::nullopt;
    if (c.is_number_unsigned() ? c.get<std::uint64_t>() > 255 : (c.get<std::int64_t>() < 0 || c.get<std::int64_t>() > 255)) {
      return std::nullopt;
    }
  }
  if (color.size() < 3) return "invalid length " + std::to_string(color.size()) + ", expected an array of length 3";
  return "invalid length " + std::to_string(color.size()) + ", expected fewer elements in array";
}

// The reader meets the colour after the members whose keys sort before it
// (object form) or after elements 0 to 7 (array form). A colour of the wrong
// length is an error only where it is met: an earlier error wins. These
// placeholders stand for what comes after, so only the earlier part can fail.
nlohmann::json before_color(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json head = nlohmann::json::array();
    for (std::size_t i = 0; i < kColorIndex; ++i) head.push_back(value[i]);
    head.push_back(nullptr);
    head.push_back(nlohmann::json::array());
    head.push_back(nullptr);
    return head;
  }
  nlohmann::json head = {{"id", ""}, {"title", ""}, {"startTime", 0}, {"endTime", 0}, {"isAllDay", false},
                         {"attendees", nlohmann::json::array()}};
  for (const auto& [key, v] : value.items()) {
    if (std::string_view(key) < kColorKey) head[key] = v;
  }
  return head;
}

}  // namespace

nlohmann::ordered_json calendar_event_to_json(const CalendarEvent& e) {
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nullptr; };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["title"] = e.title;
  j["startTime"] = e.start_time;
  j["endTime"] = e.end_time;
  j["location"] = opt(e.location);
  j["notes"] = opt(e.notes);
  j["isAllDay"] = e.is_all_day;
  j["calendarName"] = opt(e.calendar_name);
  if (e.calendar_color) {
    j["calendarColor"] = {(*e.calendar_color)[0], (*e.calendar_color)[1], (*e.calendar_color)[2]};
  } else {
    j["calendarColor"] = nullptr;
  }
  j["attendees"] = nlohmann::ordered_json::array();
  for (const auto& a : e.attendees) j["attendees"].push_back({{"name", opt(a.name)}, {"email", opt(a.email)}});
  j["meetingUrl"] = opt(e.meeting_url);
  return j;
}

Result<CalendarEvent> calendar_event_from_value(const nlohmann::json& value) {
  const nlohmann::json* color = nullptr;
  if (value.is_object()) {
    if (auto it = value.find(std::string(kColorKey)); it != value.end()) color = &*it;
  }
  if (value.is_array() && value.size() > kColorIndex) color = &value[kColorIndex];
  if (color) {
    if (auto length_error = color_length_error(*color)) {
      auto head = json::from_value<CalendarEventWire>(before_color(value));
      if (!head) return std::unexpected(head.error());
      return fail(*length_error);
    }
  }

  auto wire = json::from_value<CalendarEventWire>(value);
  if (!wire) return std::unexpected(wire.error());
  CalendarEvent e;
  e.id = std::move(wire->id);
  e.title = std::move(wire->title);
  e.start_time = wire->start_time;
  e.end_time = wire->end_time;
  e.location = std::move(wire->location);
  e.notes = std::move(wire->notes);
  e.is_all_day = wire->is_all_day;
  e.calendar_name = std::move(wire->calendar_name);
  if (wire->calendar_color) {
    const auto& c = *wire->calendar_color;
    if (c.size() != 3) return fail("invalid length " + std::to_string(c.size()) + ", expected an array of length 3");
    e.calendar_color = RgbColor{c[0], c[1], c[2]};
  }
  e.attendees = std::move(wire->attendees);
  e.meeting_url = std::move(wire->meeting_url);
  return e;
}

}  // namespace ql::db
