/*
 * Reads one page of calendar events in a time window and converts the rows into the events the
 * front end gets. fetch_upcoming_event_rows settles paging and window, resolves the workspace and
 * runs the query; fetch_upcoming_events builds on it, converts each row and estimates from the
 * page whether more follow. Paging and window are settled before the sign-in is looked at, so a
 * signed-out reply carries them too. Both tasks take the services and the request by value, so
 * they do not depend on the caller's objects across an await.
 */
#include "workspace/upcoming_events.hpp"

#include <algorithm>
#include <variant>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/graphql.hpp"
#include "json/time.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {
namespace upcoming_events_detail {

// An event counts when it overlaps the window, so a meeting under way is included: for 10:00 to
// 12:00, one from 9:30 to 10:15 is in and one that ended at 10:00 is out. Ordering by id after
// start_time gives events with the same start a fixed order, without which offset paging could
// repeat or skip them.
constexpr std::string_view kUpcomingEventsQuery = R"(
  query QuilloryRecorder_UpcomingEvents($start: timestamptz!, $end: timestamptz!, $limit: Int!, $offset: Int!) {
    calendar_event(
      where: { end_time: { _gt: $start }, start_time: { _lte: $end } }
      order_by: [{ start_time: asc }, { id: asc }]
      limit: $limit
      offset: $offset
    ) {
      id
      ical_uid
      title
      start_time
      end_time
      meeting_url
      meeting_platform
      is_recurring
      settings {
        setting
        value
        user { id person { id first_name } }
      }
      attendees {
        name
        is_organizer
        user { id person { id first_name last_name avatar_url } }
      }
    }
  }
)";

// With several settings of one name the first wins. The pointer refers into the caller's vector
// and is good only while that stays unchanged.
const cloud::RawCalendarSetting* first_setting(const std::vector<cloud::RawCalendarSetting>& settings,
                                               std::string_view name) {
  for (const auto& setting : settings)
    if (setting.setting == name) return &setting;
  return nullptr;
}

}  // namespace upcoming_events_detail

UpcomingEventsPaging upcoming_events_paging(const cloud::ListCloudUpcomingEventsRequest& request) {
  UpcomingEventsPaging paging;
  // Pages count from 1, and 0 is read as 1. This also keeps the subtraction below from wrapping
  // round.
  paging.page = request.page == 0 ? 1 : request.page;
  // page_size takes precedence over limit. A size of 0 becomes 1, so a page always asks for at
  // least one row.
  paging.page_size = std::clamp<std::uint32_t>(request.page_size.value_or(request.limit), 1, kUpcomingEventsMaxPage);
  // Hasura takes a 32-bit Int: an offset past it is asked as the largest.
  const std::uint64_t offset = std::uint64_t{paging.page - 1} * paging.page_size;
  // Page 3 with a page size of 10 gives offset 20. The product is formed in 64 bits so that a huge
  // page number reaches this cap and does not wrap to a small offset first.
  paging.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, kMaxGraphQlOffset));
  return paging;
}

std::string upcoming_window_text(const Clock& clock, std::chrono::seconds ahead) {
  return json::format_rfc3339(clock.system_now() + ahead, json::Fraction::automatic, json::UtcOffset::plus_zero);
}

// The value is free JSON: true and the text "true" mean disabled, while anything else, such as 1,
// null or "TRUE", does not, nor does a missing setting. The type is tested before each get, which
// throws on a mismatch.
bool event_recording_disabled(const std::vector<cloud::RawCalendarSetting>& settings) {
  const auto* disabled = upcoming_events_detail::first_setting(settings, "calendar_event_recording_disabled");
  if (!disabled) return false;
  const auto& v = disabled->value;
  return v.is_boolean() ? v.get<bool>() : (v.is_string() && v.get<std::string>() == "true");
}

CloudCalendarEvent raw_upcoming_event_to_event(cloud::RawUpcomingEvent row) {
  using namespace upcoming_events_detail;
  CloudCalendarEvent event;
  event.id = cloud::cloud_id_text(row.id);
  event.icalUid = std::move(row.ical_uid);
  event.title = std::move(row.title);
  event.startTime = std::move(row.start_time);
  event.endTime = std::move(row.end_time);
  event.meetingUrl = std::move(row.meeting_url);
  event.meetingPlatform = std::move(row.meeting_platform);
  event.isRecurring = row.is_recurring;
  // This and the permission look-up must come before the settings loop, which moves the names and
  // values out of row.settings.
  event.recordingDisabled = event_recording_disabled(row.settings);
  event.recordingEnabled = !event.recordingDisabled;
  // A permission that is not text is left unset and does not fail the event.
  if (const auto* permission = first_setting(row.settings, "calendar_event_permission"))
    if (permission->value.is_string()) event.permission = permission->value.get<std::string>();
  // All settings are passed on, including the two already read above.
  for (auto& setting : row.settings) {
    CloudCalendarEventSetting out{std::move(setting.setting), std::move(setting.value), std::nullopt, std::nullopt};
    // The user and the person inside it are separately optional, so a setting can have a user id
    // and no first name.
    if (setting.user) {
      out.userId = cloud::cloud_id_text(setting.user->id);
      if (setting.user->person) out.userFirstName = std::move(setting.user->person->first_name);
    }
    event.settings.push_back(std::move(out));
  }
  for (auto& attendee : row.attendees) {
    CloudCalendarAttendee out{std::move(attendee.name), attendee.is_organizer, std::nullopt, std::nullopt};
    if (attendee.user) {
      out.userId = cloud::cloud_id_text(attendee.user->id);
      // Bound by reference so that the names can be moved out of the row. An attendee whose user
      // has no person keeps the user id alone.
      if (auto& person = attendee.user->person)
        out.person = CloudCalendarPerson{cloud::cloud_id_text(person->id), std::move(person->first_name),
                                         std::move(person->last_name), std::move(person->avatar_url)};
    }
    event.attendees.push_back(std::move(out));
  }
  return event;
}

Task<Result<UpcomingEventRows>> fetch_upcoming_event_rows(cloud::CloudServices cloud,
                                                          cloud::ListCloudUpcomingEventsRequest request) {
  UpcomingEventRows out;
  out.paging = upcoming_events_paging(request);
  // A bound given in the request is used as written. A missing one comes from the clock, and the
  // default end counts from now, not from a start the request gives.
  out.range_start = request.start ? *request.start : upcoming_window_text(cloud.clock());
  out.range_end = request.end ? *request.end : upcoming_window_text(cloud.clock(), kUpcomingEventsWindow);
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  // Signed out is a successful result without rows, and nothing is queried. The workspace and
  // environment are the request's own.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    out.workspace_id = request.context.workspace_id;
    out.environment = std::string(cloud::workspace_environment(request.context));
    co_return out;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  cloud::GraphQlOperation operation{std::string(upcoming_events_detail::kUpcomingEventsQuery),
                                    "QuilloryRecorder_UpcomingEvents",
                                    nlohmann::json{{"start", out.range_start},
                                                   {"end", out.range_end},
                                                   {"limit", out.paging.page_size},
                                                   {"offset", out.paging.offset}}};
  auto data = co_await cloud.graphql.request<cloud::CalendarEventsGraphQlResponse>(std::move(operation),
                                                                                   credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  // Set only after the query has succeeded, so it also vouches for the rows.
  out.authenticated = true;
  out.workspace_id = context.organization_key;
  out.environment = std::string(cloud::environment_name(context.environment));
  out.rows = std::move(data->calendar_event);
  co_return out;
}

Task<Result<UpcomingEventsResult>> fetch_upcoming_events(cloud::CloudServices cloud,
                                                         cloud::ListCloudUpcomingEventsRequest request) {
  auto rows = co_await fetch_upcoming_event_rows(std::move(cloud), std::move(request));
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  UpcomingEventsResult reply;
  reply.authenticated = rows->authenticated;
  reply.workspaceId = std::move(rows->workspace_id);
  reply.environment = std::move(rows->environment);
  reply.rangeStart = std::move(rows->range_start);
  reply.rangeEnd = std::move(rows->range_end);
  reply.page = rows->paging.page;
  reply.pageSize = rows->paging.page_size;
  for (auto& row : rows->rows) reply.events.push_back(raw_upcoming_event_to_event(std::move(row)));
  // The query asks for page_size rows and no count, so a full page is taken as the sign that more
  // may follow.
  reply.hasMore = reply.authenticated && reply.events.size() == reply.pageSize;
  // The total is inferred from this page, with one added when more may follow. At offset 10 and
  // page size 10, ten rows give 10 + 10 + 1 = 21, and four rows give 14.
  reply.totalCount =
      reply.authenticated ? std::uint64_t{rows->paging.offset} + reply.events.size() + (reply.hasMore ? 1 : 0) : 0;
  co_return reply;
}

}  // namespace ql::workspace
