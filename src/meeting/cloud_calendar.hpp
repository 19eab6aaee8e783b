#pragma once
// What the tray agenda asks of the cloud workspace: which workspace (and
// environment) to ask, and that workspace's upcoming calendar events. The
// program's wiring puts the workspace calendar (over the cloud services
// record) in the meeting services record; a record without one has no
// cloud calendar, and the agenda falls back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/calendar_records.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"
#include "meeting/meeting_services.hpp"

namespace ql::meeting {

inline constexpr const char* kNoWorkspaceSelected = "No workspace selected. Select a workspace in Settings > Account.";

// One page of the upcoming-events query.
struct UpcomingEventsAnswer {
  bool authenticated = false;
  std::optional<std::string> workspace_id;
  std::string environment;
  std::string range_start;
  std::string range_end;
  // Ordered by start time, then id.
  std::vector<cloud::RawUpcomingEvent> events;
  std::uint32_t page = 1;
  std::uint32_t page_size = 0;
  bool has_more = false;
};

// Implementations must be safe for concurrent use.
class CloudCalendar {
 public:
  virtual ~CloudCalendar() = default;

  // The selected workspace ("selected_workspace") with the environment
  // choice ("use_local_ql", then "use_staging"; only a stored JSON true
  // counts). Errors: "Failed to open settings: {}" when the store cannot be
  // opened, kNoWorkspaceSelected when the key is absent, empty or not text.
  virtual Result<cloud::CloudWorkspaceContext> selected_workspace(SettingsStores& settings);

  // The events that end after `window_start` and start no later than
  // `window_end` (RFC 3339), one page; the failure text when the request
  // fails.
  virtual Task<Result<UpcomingEventsAnswer>> fetch_upcoming_events(cloud::CloudWorkspaceContext context,
                                                                   std::string window_start, std::string window_end,
                                                                   std::uint32_t page, std::uint32_t page_size) = 0;
};

// The record's CloudCalendar; null when it has none.
std::shared_ptr<CloudCalendar> cloud_calendar_of(const MeetingServices& services);

}  // namespace ql::meeting
