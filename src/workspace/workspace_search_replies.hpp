/*
 * Defines the records as plain structs, each paired with a json_declaration that maps its members
 * to JSON keys. The std::type_identity argument carries no data; it only selects the overload for
 * a record, and lets argument-dependent lookup find it in this namespace. Nested records come
 * before those that hold them, because std::optional needs a complete type. The declarations at
 * the end match the instantiations in workspace_search_replies.cpp, so the two lists must be kept
 * in step.
 */
#pragma once
// What the front end receives from the workspace search, the upcoming
// calendar events, the meeting bot, the event bot switch, the workspace
// chat and the search catalogue sync, and the REST rows only they read.
// Every reply starts with `authenticated`, `workspaceId` and `environment`;
// every key is always written, an absent value as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/recording_card.hpp"
#include "cloud/workspace_search_reply.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::workspace {

// As search_workspace fills it, a signed-out reply keeps the empty results and the absent cursor
// of these defaults.
struct WorkspaceSearchReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<cloud::CloudWorkspaceSearchResult> results;
  // Goes back as the request's cursor to get the next page; absent when the cloud named none.
  std::optional<std::string> nextCursor;
  cloud::CloudWorkspaceSearchFreshness indexFreshness;
  // Compares every member, so a new one takes part at once, unlike in the JSON, where it must be
  // declared by hand.
  bool operator==(const WorkspaceSearchReply&) const = default;
};
// A member that is missing from this list compiles without complaint but does not reach the front
// end. The same holds for each declaration below, and the quoted key is what the front end reads,
// so renaming it changes the interface.
inline auto json_declaration(std::type_identity<WorkspaceSearchReply>) {
  using namespace json::decl;
  using R = WorkspaceSearchReply;
  return record<R>("WorkspaceSearchReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("results", &R::results), field("nextCursor", &R::nextCursor),
                   field("indexFreshness", &R::indexFreshness));
}

// Only the id is certain; a reader must cope with a person who has neither name nor picture.
struct CloudCalendarPerson {
  std::string id;
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> avatarUrl;
  bool operator==(const CloudCalendarPerson&) const = default;
};
inline auto json_declaration(std::type_identity<CloudCalendarPerson>) {
  using namespace json::decl;
  using R = CloudCalendarPerson;
  return record<R>("CloudCalendarPerson", field("id", &R::id), field("firstName", &R::firstName),
                   field("lastName", &R::lastName), field("avatarUrl", &R::avatarUrl));
}

// `userId` and `person` are independent options, so neither may be taken to imply the other, and
// `name` can be absent as well.
struct CloudCalendarAttendee {
  std::optional<std::string> name;
  bool isOrganizer = false;
  std::optional<std::string> userId;
  std::optional<CloudCalendarPerson> person;
  bool operator==(const CloudCalendarAttendee&) const = default;
};
inline auto json_declaration(std::type_identity<CloudCalendarAttendee>) {
  using namespace json::decl;
  using R = CloudCalendarAttendee;
  return record<R>("CloudCalendarAttendee", field("name", &R::name), field("isOrganizer", &R::isOrganizer),
                   field("userId", &R::userId), field("person", &R::person));
}

struct CloudCalendarEventSetting {
  std::string setting;
  // Kept as raw JSON because a setting's type is not fixed: the one that switches the bot off may
  // hold true or the text "true".
  nlohmann::json value;
  std::optional<std::string> userId;
  std::optional<std::string> userFirstName;
  bool operator==(const CloudCalendarEventSetting&) const = default;
};
inline auto json_declaration(std::type_identity<CloudCalendarEventSetting>) {
  using namespace json::decl;
  using R = CloudCalendarEventSetting;
  return record<R>("CloudCalendarEventSetting", field("setting", &R::setting), field("value", &R::value),
                   field("userId", &R::userId), field("userFirstName", &R::userFirstName));
}

// Only the id and the two times are plain strings; title, meeting address, platform and permission
// may each be absent and are then written as null.
struct CloudCalendarEvent {
  std::string id;
  std::optional<std::string> icalUid;
  std::optional<std::string> title;
  std::string startTime;
  std::string endTime;
  std::optional<std::string> meetingUrl;
  std::optional<std::string> meetingPlatform;
  bool isRecurring = false;
  // The same state as `recordingEnabled`, seen from the other side. The two defaults agree on
  // "on", the meaning of an event without the switching-off setting; code that changes one must
  // change the other, or the front end gets a contradiction.
  bool recordingDisabled = false;
  bool recordingEnabled = true;
  std::optional<std::string> permission;
  // Holds the settings themselves beside the two flags, so a reader can also see whose setting it
  // was where a user is given.
  std::vector<CloudCalendarEventSetting> settings;
  std::vector<CloudCalendarAttendee> attendees;
  bool operator==(const CloudCalendarEvent&) const = default;
};
inline auto json_declaration(std::type_identity<CloudCalendarEvent>) {
  using namespace json::decl;
  using R = CloudCalendarEvent;
  return record<R>("CloudCalendarEvent", field("id", &R::id), field("icalUid", &R::icalUid), field("title", &R::title),
                   field("startTime", &R::startTime), field("endTime", &R::endTime),
                   field("meetingUrl", &R::meetingUrl), field("meetingPlatform", &R::meetingPlatform),
                   field("isRecurring", &R::isRecurring), field("recordingDisabled", &R::recordingDisabled),
                   field("recordingEnabled", &R::recordingEnabled), field("permission", &R::permission),
                   field("settings", &R::settings), field("attendees", &R::attendees));
}

// Repeats the window and the paging used, which can differ from those asked for: page 0 becomes 1,
// and a size of 800 becomes 500.
struct UpcomingEventsResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::string rangeStart;
  std::string rangeEnd;
  std::vector<CloudCalendarEvent> events;
  std::uint32_t page = 1;
  // The default is a mere starting value, not the page size used when a request names none, which
  // is 100.
  std::uint32_t pageSize = 1;
  bool hasMore = false;
  // 64 bits wide, unlike the page numbers, which are 32.
  std::uint64_t totalCount = 0;
  bool operator==(const UpcomingEventsResult&) const = default;
};
inline auto json_declaration(std::type_identity<UpcomingEventsResult>) {
  using namespace json::decl;
  using R = UpcomingEventsResult;
  return record<R>("UpcomingEventsResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("rangeStart", &R::rangeStart), field("rangeEnd", &R::rangeEnd), field("events", &R::events),
                   field("page", &R::page), field("pageSize", &R::pageSize), field("hasMore", &R::hasMore),
                   field("totalCount", &R::totalCount));
}

// `authenticated` and `success` are separate answers: a signed-in call can still fail to send the
// bot, and `message` has room for the reason.
struct SendBotResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::optional<std::string> recordingId;
  std::optional<std::string> recordingPublicId;
  // Optional apart from the two ids, so an id can be present without a card to show.
  std::optional<cloud::CloudRecordingCard> recording;
  std::optional<std::string> message;
  bool operator==(const SendBotResult&) const = default;
};
inline auto json_declaration(std::type_identity<SendBotResult>) {
  using namespace json::decl;
  using R = SendBotResult;
  return record<R>("SendBotResult", field("authenticated", &R::authenticated), field("workspaceId", &R::workspaceId),
                   field("environment", &R::environment), field("success", &R::success),
                   field("recordingId", &R::recordingId), field("recordingPublicId", &R::recordingPublicId),
                   field("recording", &R::recording), field("message", &R::message));
}

// `recordingEnabled` is the event's state read back after the switch
// (null when the read failed), so that a caller never has to guess which
// way a switch went.
struct EventBotToggleResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  std::optional<std::string> message;
  // Three states: true, false, and absent for unknown. Test for a value before reading it, since
  // absent does not mean off; `success` is a separate matter.
  std::optional<bool> recordingEnabled;
  bool operator==(const EventBotToggleResult&) const = default;
};
inline auto json_declaration(std::type_identity<EventBotToggleResult>) {
  using namespace json::decl;
  using R = EventBotToggleResult;
  return record<R>("EventBotToggleResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("message", &R::message),
                   field("recordingEnabled", &R::recordingEnabled));
}

// An error inside this reply differs from a failed call: ask_workspace uses it for a signed-out
// user and for an error that the stream itself reported, and other failures produce no reply at
// all.
struct AskCloudRecordingsResponse {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  bool success = false;
  // The id to send with the next question. It is the stream's, or else the one from the request,
  // and absent when neither gave one.
  std::optional<std::string> chatGeneratedId;
  // The whole answer, equal to the pieces already sent as events joined in order; it can be
  // partial when `error` is set.
  std::string text;
  // An absent value and a JSON null held inside are both written as null, though the comparison
  // below tells them apart.
  std::optional<nlohmann::json> checkIn;
  std::optional<std::string> finishReason;
  // Decides `success` in ask_workspace, which is true exactly when a finished stream left no error
  // here.
  std::optional<std::string> error;
  bool operator==(const AskCloudRecordingsResponse&) const = default;
};
inline auto json_declaration(std::type_identity<AskCloudRecordingsResponse>) {
  using namespace json::decl;
  using R = AskCloudRecordingsResponse;
  return record<R>("AskCloudRecordingsResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("chatGeneratedId", &R::chatGeneratedId),
                   field("text", &R::text), field("checkIn", &R::checkIn), field("finishReason", &R::finishReason),
                   field("error", &R::error));
}

// A count of 0 alone does not show whether a sync took place, as it is also the default;
// `syncedAt` is absent until it is set.
struct SearchCatalogSyncReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::uint64_t indexedCount = 0;
  std::optional<std::string> syncedAt;
  bool operator==(const SearchCatalogSyncReply&) const = default;
};
inline auto json_declaration(std::type_identity<SearchCatalogSyncReply>) {
  using namespace json::decl;
  using R = SearchCatalogSyncReply;
  return record<R>("SearchCatalogSyncReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("indexedCount", &R::indexedCount), field("syncedAt", &R::syncedAt));
}

}  // namespace ql::workspace

// Placed after the namespace has closed, hence the full names. The nested calendar records have no
// entry of their own; they are reached through the reply that holds them.
QL_JSON_EXTERN_RECORD(ql::workspace::WorkspaceSearchReply);
QL_JSON_EXTERN_RECORD(ql::workspace::UpcomingEventsResult);
QL_JSON_EXTERN_RECORD(ql::workspace::SendBotResult);
QL_JSON_EXTERN_RECORD(ql::workspace::EventBotToggleResult);
QL_JSON_EXTERN_RECORD(ql::workspace::AskCloudRecordingsResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::SearchCatalogSyncReply);
