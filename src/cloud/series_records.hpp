#pragma once
// The series directory reply: recordings whose calendar event recurs, each
// with just enough of the event to group them by series.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

struct RawSeriesCalendarEvent {
  std::string ical_uid;
  std::optional<std::string> title;
  bool is_recurring = false;
  bool operator==(const RawSeriesCalendarEvent&) const = default;
};
inline auto json_declaration(std::type_identity<RawSeriesCalendarEvent>) {
  using namespace json::decl;
  using R = RawSeriesCalendarEvent;
  return record<R>("RawSeriesCalendarEvent", field("ical_uid", &R::ical_uid), field("title", &R::title),
                   field("is_recurring", &R::is_recurring, defaulted));
}

struct RawSeriesRecording {
  nlohmann::json id;
  std::optional<std::string> display_ts;
  std::optional<RawSeriesCalendarEvent> calendar_event;
  bool operator==(const RawSeriesRecording&) const = default;
};
inline auto json_declaration(std::type_identity<RawSeriesRecording>) {
  using namespace json::decl;
  using R = RawSeriesRecording;
  return record<R>("RawSeriesRecording", field("id", &R::id), field("display_ts", &R::display_ts),
                   field("calendar_event", &R::calendar_event));
}

// The `data` of one directory page: newest `display_ts` first (rows without
// one last), then highest id first.
struct SeriesDirectoryGraphQlResponse {
  std::vector<RawSeriesRecording> interview;
  bool operator==(const SeriesDirectoryGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<SeriesDirectoryGraphQlResponse>) {
  using namespace json::decl;
  return record<SeriesDirectoryGraphQlResponse>("SeriesDirectoryGraphQlResponse",
                                                field("interview", &SeriesDirectoryGraphQlResponse::interview));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::SeriesDirectoryGraphQlResponse);
