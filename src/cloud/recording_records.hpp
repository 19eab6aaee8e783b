#pragma once
// A workspace recording row (`interview`) and the rows nested in it, with
// the two replies that carry lists of recordings. Read-only records: ids are
// the JSON value received, timestamps and state words stay text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/calendar_records.hpp"
#include "cloud/people_records.hpp"
#include "json/codec.hpp"
#include "json/instantiate.hpp"

namespace ql::cloud {

struct RawRecordingSummary {
  std::optional<std::string> content;
  std::optional<std::string> user_edit_content;
  bool operator==(const RawRecordingSummary&) const = default;
};
inline auto json_declaration(std::type_identity<RawRecordingSummary>) {
  using namespace json::decl;
  using R = RawRecordingSummary;
  return record<R>("RawRecordingSummary", field("content", &R::content),
                   field("user_edit_content", &R::user_edit_content));
}

// The selection also asks for `icon`, which is not kept.
struct RawRecordingType {
  nlohmann::json id;
  std::string name;
  bool operator==(const RawRecordingType&) const = default;
};
inline auto json_declaration(std::type_identity<RawRecordingType>) {
  using namespace json::decl;
  using R = RawRecordingType;
  return record<R>("RawRecordingType", field("id", &R::id), field("name", &R::name));
}

struct RawTag {
  nlohmann::json id;
  std::string name;
  std::optional<std::string> color;
  bool created_automatically = false;
  bool operator==(const RawTag&) const = default;
};
inline auto json_declaration(std::type_identity<RawTag>) {
  using namespace json::decl;
  using R = RawTag;
  return record<R>("RawTag", field("id", &R::id), field("name", &R::name), field("color", &R::color),
                   field("created_automatically", &R::created_automatically, defaulted));
}

// The link between a recording and a tag.
struct RawRecordingTag {
  bool created_automatically = false;
  RawTag tag;
  bool operator==(const RawRecordingTag&) const = default;
};
inline auto json_declaration(std::type_identity<RawRecordingTag>) {
  using namespace json::decl;
  using R = RawRecordingTag;
  return record<R>("RawRecordingTag", field("created_automatically", &R::created_automatically, defaulted),
                   field("tag", &R::tag));
}

struct RawPerson {
  nlohmann::json id;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> avatar_url;
  std::optional<std::string> email;
  std::optional<RawIdOnly> user;
  std::optional<RawCompany> company;
  bool operator==(const RawPerson&) const = default;
};
inline auto json_declaration(std::type_identity<RawPerson>) {
  using namespace json::decl;
  using R = RawPerson;
  return record<R>("RawPerson", field("id", &R::id), field("first_name", &R::first_name),
                   field("last_name", &R::last_name), field("avatar_url", &R::avatar_url), field("email", &R::email),
                   field("user", &R::user), field("company", &R::company));
}

// A meeting screen name; its id may be absent or null (both none).
struct RawScreenName {
  std::optional<nlohmann::json> id;
  std::string name;
  std::optional<std::string> platform;
  bool operator==(const RawScreenName&) const = default;
};
inline auto json_declaration(std::type_identity<RawScreenName>) {
  using namespace json::decl;
  using R = RawScreenName;
  return record<R>("RawScreenName", field("id", &R::id), field("name", &R::name), field("platform", &R::platform));
}

// One attendee row of a recording; the participant-assignment mutations
// answer with the same record.
struct RawAttendee {
  nlohmann::json id;
  std::optional<std::int32_t> speaker;
  std::optional<std::string> identity_assignment_type;
  std::optional<std::string> identity_assignment_strategy;
  std::optional<RawPerson> person;
  std::optional<RawScreenName> screen_name;
  bool operator==(const RawAttendee&) const = default;
};
inline auto json_declaration(std::type_identity<RawAttendee>) {
  using namespace json::decl;
  using R = RawAttendee;
  return record<R>("RawAttendee", field("id", &R::id), field("speaker", &R::speaker),
                   field("identity_assignment_type", &R::identity_assignment_type),
                   field("identity_assignment_strategy", &R::identity_assignment_strategy),
                   field("person", &R::person), field("screen_name", &R::screen_name));
}

struct RawDefaultPermission {
  nlohmann::json user_id;
  bool operator==(const RawDefaultPermission&) const = default;
};
inline auto json_declaration(std::type_identity<RawDefaultPermission>) {
  using namespace json::decl;
  return record<RawDefaultPermission>("RawDefaultPermission", field("user_id", &RawDefaultPermission::user_id));
}

struct RawInterviewCompany {
  RawCompany company;
  bool operator==(const RawInterviewCompany&) const = default;
};
inline auto json_declaration(std::type_identity<RawInterviewCompany>) {
  using namespace json::decl;
  return record<RawInterviewCompany>("RawInterviewCompany", field("company", &RawInterviewCompany::company));
}

// One workspace recording, 39 fields in the order of its array form. Rows
// fetched with the card selection have asset_url, summary,
// transcript_summary, rich_summary_content, meeting_url, notes, summaries
// and default_permissions empty.
struct RawRecording {
  nlohmann::json id;
  std::string public_id;
  std::string name;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> recorded_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> display_ts;
  std::optional<std::string> permission;
  std::optional<std::string> asset_poster_url;
  std::optional<std::string> asset_url;
  std::optional<double> asset_duration_seconds;
  std::optional<bool> asset_is_audio;
  std::optional<std::string> asset_state;
  std::optional<std::string> dazize_bot_id;
  std::optional<std::string> dazize_bot_status;
  std::optional<std::string> dazize_meeting_platform;
  std::optional<std::string> summary_state;
  std::optional<std::string> short_summary;
  std::optional<std::string> user_edit_short_summary;
  std::optional<std::string> summary;
  std::optional<std::string> transcript_summary;
  std::optional<std::string> rich_summary_status;
  std::optional<nlohmann::json> rich_summary_content;
  std::optional<std::string> transcript_status;
  std::optional<std::string> interaction;
  std::string source;
  std::optional<std::string> import_integration_platform;
  std::optional<bool> share_summary_publicly;
  std::optional<std::string> meeting_url;
  std::optional<std::string> notes;
  std::vector<RawRecordingSummary> summaries;
  std::optional<RawRecordingType> type;
  std::vector<RawRecordingTag> tags;
  std::vector<RawAttendee> attendees;
  std::vector<RawDefaultPermission> default_permissions;
  std::optional<RawCalendarEvent> calendar_event;
  std::vector<RawInterviewCompany> interview_companies;
  bool operator==(const RawRecording&) const = default;
};
inline auto json_declaration(std::type_identity<RawRecording>) {
  using namespace json::decl;
  using R = RawRecording;
  // The array form may leave off only trailing lists; `type` and
  // `calendar_event` are optional, so 38 elements read and 33 to 37 do not.
  return record<R>(
      "RawRecording", field("id", &R::id), field("public_id", &R::public_id), field("name", &R::name),
      field("started_at", &R::started_at), field("completed_at", &R::completed_at),
      field("recorded_at", &R::recorded_at), field("created_at", &R::created_at),
      field("updated_at", &R::updated_at), field("display_ts", &R::display_ts), field("permission", &R::permission),
      field("asset_poster_url", &R::asset_poster_url), field("asset_url", &R::asset_url),
      field("asset_duration_seconds", &R::asset_duration_seconds), field("asset_is_audio", &R::asset_is_audio),
      field("asset_state", &R::asset_state), field("dazize_bot_id", &R::dazize_bot_id),
      field("dazize_bot_status", &R::dazize_bot_status),
      field("dazize_meeting_platform", &R::dazize_meeting_platform), field("summary_state", &R::summary_state),
      field("short_summary", &R::short_summary), field("user_edit_short_summary", &R::user_edit_short_summary),
      field("summary", &R::summary), field("transcript_summary", &R::transcript_summary),
      field("rich_summary_status", &R::rich_summary_status),
      field("rich_summary_content", &R::rich_summary_content), field("transcript_status", &R::transcript_status),
      field("interaction", &R::interaction), field("source", &R::source),
      field("import_integration_platform", &R::import_integration_platform),
      field("share_summary_publicly", &R::share_summary_publicly), field("meeting_url", &R::meeting_url),
      field("notes", &R::notes), field("summaries", &R::summaries, defaulted), field("type", &R::type),
      field("tags", &R::tags, defaulted), field("attendees", &R::attendees, defaulted),
      field("default_permissions", &R::default_permissions, defaulted),
      field("calendar_event", &R::calendar_event),
      field("interview_companies", &R::interview_companies, defaulted));
}

// The `data` of the queries that fetch recordings by id; an absent
// `interview` is an error, not an empty list.
struct RecordingsGraphQlResponse {
  std::vector<RawRecording> interview;
  bool operator==(const RecordingsGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingsGraphQlResponse>) {
  using namespace json::decl;
  return record<RecordingsGraphQlResponse>("RecordingsGraphQlResponse",
                                           field("interview", &RecordingsGraphQlResponse::interview));
}

// The `data` of a paged recordings query; the count in the aggregate is the
// number of rows matching the page's filter.
struct PaginatedRecordingsGraphQlResponse {
  std::vector<RawRecording> interview;
  RawAggregate interview_aggregate;
  bool operator==(const PaginatedRecordingsGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<PaginatedRecordingsGraphQlResponse>) {
  using namespace json::decl;
  using R = PaginatedRecordingsGraphQlResponse;
  return record<R>("PaginatedRecordingsGraphQlResponse", field("interview", &R::interview),
                   field("interview_aggregate", &R::interview_aggregate));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::RecordingsGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::PaginatedRecordingsGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::cloud::RawRecording);
QL_JSON_EXTERN_RECORD(ql::cloud::RawAttendee);
