#pragma once
// list_quillory_upcoming_events and the tray agenda's calendar: the
// workspace's calendar events that overlap a time window, one page per
// call, from the GraphQL table `calendar_event`, each with whether the
// cloud bot is switched off for it and its permission.

#include <cstdint>
#include <string>

#include "cloud/calendar_records.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/search_requests.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::workspace {

// The events' window of 30 days from now, when a request leaves it open.
inline constexpr std::chrono::seconds kUpcomingEventsWindow{2592000};
inline constexpr std::uint32_t kUpcomingEventsMaxPage = 500;

struct UpcomingEventsPaging {
  std::uint32_t page = 1;
  std::uint32_t page_size = 100;
  // Capped at the largest GraphQL Int.
  std::uint32_t offset = 0;
};
// Page 0 is 1; the size is `pageSize` or else `limit`, within 1 to 500.
UpcomingEventsPaging upcoming_events_paging(const cloud::ListCloudUpcomingEventsRequest& request);

// The current UTC time (plus `ahead`) as RFC 3339 with "+00:00" and the
// fewest fraction digits (none, 3, 6 or 9).
std::string upcoming_window_text(const Clock& clock, std::chrono::seconds ahead = {});

CloudCalendarEvent raw_upcoming_event_to_event(cloud::RawUpcomingEvent row);
// Whether the bot is off for an event: the first
// "calendar_event_recording_disabled" setting decides (true, or the text
// "true"); none means on.
bool event_recording_disabled(const std::vector<cloud::RawCalendarSetting>& settings);

// One page of raw rows, as the tray agenda reads them, and the reply that
// the front end gets; both through one query.
struct UpcomingEventRows {
  bool authenticated = false;
  std::string workspace_id;
  std::string environment;
  std::string range_start;
  std::string range_end;
  UpcomingEventsPaging paging;
  std::vector<cloud::RawUpcomingEvent> rows;
};
Task<Result<UpcomingEventRows>> fetch_upcoming_event_rows(cloud::CloudServices cloud,
                                                          cloud::ListCloudUpcomingEventsRequest request);
Task<Result<UpcomingEventsResult>> fetch_upcoming_events(cloud::CloudServices cloud,
                                                         cloud::ListCloudUpcomingEventsRequest request);

}  // namespace ql::workspace
