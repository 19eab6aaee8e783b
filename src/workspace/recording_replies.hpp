/*
 * Pairs each plain data struct with a json_declaration overload that ties its JSON keys to its
 * members, so one field list describes the record. The overload is picked by the type of its
 * std::type_identity tag, which needs no instance of the record. Structs used as elements or
 * optional members come before the records that hold them, because those need complete types. The
 * default values make a fresh reply a signed-out, empty one, and search_recordings builds on that.
 */
#pragma once
// What the front end receives from the workspace's recordings and people
// commands (recording detail, transcript, recording pages, a Collection's
// recordings, the series directory, the people picker and counts, a
// participant assignment), and the REST and mutation rows only they read.
// Every reply starts with `authenticated`, `workspaceId` and `environment`;
// every key is always written, an absent value as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/nlohmann.hpp"

#include "cloud/participant.hpp"
#include "cloud/people_records.hpp"
#include "cloud/recording_card.hpp"
#include "cloud/recording_media.hpp"
#include "cloud/recording_records.hpp"
#include "cloud/series_directory.hpp"
#include "cloud/workspace_enums.hpp"
#include "json/codec.hpp"
#include "workspace/collection_records.hpp"

namespace ql::workspace {

using cloud::CloudRecordingCard;

// `authenticated` and `recording` are independent in this type: nothing here rules out a signed-in
// reply without a recording, so code that reads it must test `recording` on its own.
struct RecordingDetailReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::optional<CloudRecordingCard> recording;
  bool operator==(const RecordingDetailReply&) const = default;
};
// A member reaches the declaration only through its field() entry, while the defaulted operator==
// compares every member. One added to the struct alone would count in comparisons but be missing
// from the JSON. The same holds for each pair below.
inline auto json_declaration(std::type_identity<RecordingDetailReply>) {
  using namespace json::decl;
  using R = RecordingDetailReply;
  // The key text and the member pointer are separate, so renaming a member leaves the JSON key
  // alone, while editing the string changes what the front end receives.
  return record<R>("RecordingDetailReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("recording", &R::recording));
}

// The media REST reply; `id` must be a UUID (checked after reading).
struct RecordingMediaResponse {
  // Held as plain text, so the declaration below puts no UUID rule on it; the code that reads the
  // record has to apply that rule.
  std::string id;
  cloud::RecordingMedia asset;
  bool operator==(const RecordingMediaResponse&) const = default;
};
// The tag's template argument is a type of this namespace, so argument-dependent lookup can find
// the overload from other namespaces. Moved out of ql::workspace, it would be hidden from such
// unqualified calls.
inline auto json_declaration(std::type_identity<RecordingMediaResponse>) {
  using namespace json::decl;
  using R = RecordingMediaResponse;
  return record<R>("RecordingMediaResponse", field("id", &R::id), field("asset", &R::asset));
}

// Each row repeats the recording's public id, so an entry can be tied to its recording without the
// enclosing reply. There the id is optional; here it can only be empty, not absent.
struct CloudTranscriptEntry {
  std::string recordingPublicId;
  // Doubles keep fractions, such as a segment from 12.5 to 14.25. The defaulted comparison is
  // exact, so entries whose times differ only by rounding are unequal.
  double startSec = 0;
  double endSec = 0;
  // Zero by default, so a speaker of 0 cannot be told from one that was not set.
  std::int32_t speaker = 0;
  std::string text;
  bool operator==(const CloudTranscriptEntry&) const = default;
};
inline auto json_declaration(std::type_identity<CloudTranscriptEntry>) {
  using namespace json::decl;
  using R = CloudTranscriptEntry;
  return record<R>("CloudTranscriptEntry", field("recordingPublicId", &R::recordingPublicId),
                   field("startSec", &R::startSec), field("endSec", &R::endSec), field("speaker", &R::speaker),
                   field("text", &R::text));
}

struct CloudTranscriptReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  // The two ids are separately optional, so finding one set says nothing about the other.
  std::optional<std::string> recordingId;
  std::optional<std::string> recordingPublicId;
  // An enum rather than an optional, so even a reply without entries states a type; a fresh one
  // says Utterance.
  cloud::CloudTranscriptType transcriptType = cloud::CloudTranscriptType::Utterance;
  std::vector<CloudTranscriptEntry> entries;
  bool operator==(const CloudTranscriptReply&) const = default;
};
inline auto json_declaration(std::type_identity<CloudTranscriptReply>) {
  using namespace json::decl;
  using R = CloudTranscriptReply;
  return record<R>("CloudTranscriptReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("recordingId", &R::recordingId), field("recordingPublicId", &R::recordingPublicId),
                   field("transcriptType", &R::transcriptType), field("entries", &R::entries));
}

// One page of recordings, from the REST search or a series query.
struct ListCloudRecordingsResponse {
  bool authenticated = false;
  // search_recordings puts the resolved context's organization key here when signed in, and the
  // request's own workspace id when signed out.
  std::string workspaceId;
  std::string environment;
  std::vector<CloudRecordingCard> recordings;
  // Series pages echo the clamped request here, while REST search pages carry the page and limit
  // the server reported. Clients should page on from these values, not from the ones they asked
  // for.
  std::uint32_t page = 1;
  std::uint32_t pageSize = 50;
  // Cannot be worked out from the number of cards: search hits without a row are left out, so a
  // page of 48 cards with a pageSize of 50 may or may not be the last.
  bool hasMore = false;
  // Empty is distinct from 0 and is written as null, which is why the signed-out reply sets 0
  // explicitly instead of leaving the default.
  std::optional<std::uint64_t> totalCount;
  bool operator==(const ListCloudRecordingsResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudRecordingsResponse>) {
  using namespace json::decl;
  using R = ListCloudRecordingsResponse;
  return record<R>("ListCloudRecordingsResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("recordings", &R::recordings), field("page", &R::page), field("pageSize", &R::pageSize),
                   field("hasMore", &R::hasMore), field("totalCount", &R::totalCount));
}

// A Collection's page: entry i of `recordings` and of `recordingCards`
// describe the same item.
struct FolderRecordingsReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::string folderId;
  // Membership rows here, whereas `recordings` in ListCloudRecordingsResponse holds cards. The
  // pairing with the cards is by index alone, so filtering, sorting or appending must be done to
  // both vectors, or later entries are shown with the wrong card.
  std::vector<SpaceRecordingMembership> recordings;
  std::vector<CloudRecordingCard> recordingCards;
  std::uint32_t page = 1;
  std::uint32_t pageSize = 50;
  bool hasMore = false;
  // Not optional, unlike the total in ListCloudRecordingsResponse, so an unknown total has no form
  // of its own and would read as 0.
  std::uint64_t totalCount = 0;
  bool operator==(const FolderRecordingsReply&) const = default;
};
inline auto json_declaration(std::type_identity<FolderRecordingsReply>) {
  using namespace json::decl;
  using R = FolderRecordingsReply;
  return record<R>("FolderRecordingsReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("folderId", &R::folderId), field("recordings", &R::recordings),
                   field("recordingCards", &R::recordingCards), field("page", &R::page),
                   field("pageSize", &R::pageSize), field("hasMore", &R::hasMore),
                   field("totalCount", &R::totalCount));
}

// There are no paging or total fields, so a client cannot tell from this reply whether the list is
// complete.
struct SeriesDirectoryReply {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<cloud::CloudRecordingSeries> series;
  bool operator==(const SeriesDirectoryReply&) const = default;
};
inline auto json_declaration(std::type_identity<SeriesDirectoryReply>) {
  using namespace json::decl;
  using R = SeriesDirectoryReply;
  return record<R>("SeriesDirectoryReply", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("series", &R::series));
}

struct CloudPickerPersona {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const CloudPickerPersona&) const = default;
};
inline auto json_declaration(std::type_identity<CloudPickerPersona>) {
  using namespace json::decl;
  using R = CloudPickerPersona;
  return record<R>("CloudPickerPersona", field("id", &R::id), field("name", &R::name), field("icon", &R::icon));
}

struct CloudPickerPerson {
  std::string id;
  // The default is an empty string, so the rule rests on the code that builds the person; neither
  // the struct nor its declaration enforces it.
  std::string name;  // never empty
  std::optional<std::string> firstName;
  std::optional<std::string> lastName;
  std::optional<std::string> email;
  std::optional<std::string> avatarUrl;
  // The id and the company record are set independently. An id without a record is a possible
  // state of this type, so neither can serve as the test for the other.
  std::optional<std::string> companyId;
  std::optional<cloud::CloudCompany> company;
  std::optional<std::string> userId;
  std::optional<CloudPickerPersona> persona;
  std::optional<std::string> interactionId;
  std::optional<std::string> createdAt;
  bool operator==(const CloudPickerPerson&) const = default;
};
inline auto json_declaration(std::type_identity<CloudPickerPerson>) {
  using namespace json::decl;
  using R = CloudPickerPerson;
  return record<R>("CloudPickerPerson", field("id", &R::id), field("name", &R::name),
                   field("firstName", &R::firstName), field("lastName", &R::lastName), field("email", &R::email),
                   field("avatarUrl", &R::avatarUrl), field("companyId", &R::companyId),
                   field("company", &R::company), field("userId", &R::userId), field("persona", &R::persona),
                   field("interactionId", &R::interactionId), field("createdAt", &R::createdAt));
}

struct ListCloudPeopleResponse {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<CloudPickerPerson> people;
  // The window is stated twice, as page and page size and as limit and offset. The defaults agree,
  // page 1 of 50 being limit 50 at offset 0. Code that fills one pair has to keep the other in
  // step: page 3 of 50 goes with offset 100.
  std::uint32_t page = 1;
  std::uint32_t pageSize = 50;
  std::uint32_t limit = 50;
  std::uint32_t offset = 0;
  bool hasMore = false;
  std::uint64_t totalCount = 0;
  bool operator==(const ListCloudPeopleResponse&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudPeopleResponse>) {
  using namespace json::decl;
  using R = ListCloudPeopleResponse;
  return record<R>("ListCloudPeopleResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("people", &R::people), field("page", &R::page), field("pageSize", &R::pageSize),
                   field("limit", &R::limit), field("offset", &R::offset), field("hasMore", &R::hasMore),
                   field("totalCount", &R::totalCount));
}

struct CloudPersonRecordingCount {
  // Each count carries its person's id, so entries can be matched to people without relying on
  // their order.
  std::string personId;
  std::uint64_t recordingCount = 0;
  bool operator==(const CloudPersonRecordingCount&) const = default;
};
inline auto json_declaration(std::type_identity<CloudPersonRecordingCount>) {
  using namespace json::decl;
  using R = CloudPersonRecordingCount;
  return record<R>("CloudPersonRecordingCount", field("personId", &R::personId),
                   field("recordingCount", &R::recordingCount));
}

struct GetCloudPeopleRecordingCountsResponse {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::vector<CloudPersonRecordingCount> counts;
  bool operator==(const GetCloudPeopleRecordingCountsResponse&) const = default;
};
inline auto json_declaration(std::type_identity<GetCloudPeopleRecordingCountsResponse>) {
  using namespace json::decl;
  using R = GetCloudPeopleRecordingCountsResponse;
  return record<R>("GetCloudPeopleRecordingCountsResponse", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("counts", &R::counts));
}

struct ParticipantAssignmentResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  // Kept apart from `affectedRows`, so the outcome and the row count are reported independently; a
  // count of 0 does not by itself say what this flag holds.
  bool success = false;
  std::uint64_t affectedRows = 0;
  std::vector<cloud::CloudRecordingParticipant> attendees;
  std::optional<std::string> screenNameId;
  std::optional<std::string> message;
  bool operator==(const ParticipantAssignmentResult&) const = default;
};
inline auto json_declaration(std::type_identity<ParticipantAssignmentResult>) {
  using namespace json::decl;
  using R = ParticipantAssignmentResult;
  return record<R>("ParticipantAssignmentResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("success", &R::success), field("affectedRows", &R::affectedRows),
                   field("attendees", &R::attendees), field("screenNameId", &R::screenNameId),
                   field("message", &R::message));
}

// The `data` of the three assignment mutations. A null root field is a
// mutation that changed nothing.
struct AddAttendeeGraphQlResponse {
  // The member is named after the mutation's root field, hence the snake case. What has to match
  // the reply is the key text given to field() below.
  std::optional<cloud::RawAttendee> insert_interview_attendee_one;
  bool operator==(const AddAttendeeGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<AddAttendeeGraphQlResponse>) {
  using namespace json::decl;
  using R = AddAttendeeGraphQlResponse;
  return record<R>("AddAttendeeGraphQlResponse",
                   field("insert_interview_attendee_one", &R::insert_interview_attendee_one));
}

// Comes before AssignSpeakerGraphQlResponse because the std::optional there needs the complete
// type.
struct RawAttendeeMutation {
  std::uint64_t affected_rows = 0;
  std::vector<cloud::RawAttendee> returning;
  bool operator==(const RawAttendeeMutation&) const = default;
};
inline auto json_declaration(std::type_identity<RawAttendeeMutation>) {
  using namespace json::decl;
  using R = RawAttendeeMutation;
  return record<R>("RawAttendeeMutation", field("affected_rows", &R::affected_rows),
                   field("returning", &R::returning));
}

struct AssignSpeakerGraphQlResponse {
  // Two different values mean that no row changed: an empty optional for a null root field, and a
  // present one whose affected_rows is 0. Test the optional before reading the count.
  std::optional<RawAttendeeMutation> update_interview_attendee;
  bool operator==(const AssignSpeakerGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<AssignSpeakerGraphQlResponse>) {
  using namespace json::decl;
  using R = AssignSpeakerGraphQlResponse;
  return record<R>("AssignSpeakerGraphQlResponse", field("update_interview_attendee", &R::update_interview_attendee));
}

struct AssignScreenNameGraphQlResponse {
  // There is no row count in this reply, so whether the update found its row shows only in the
  // optional being set.
  std::optional<cloud::RawIdOnly> update_interview_screen_name_by_pk;
  bool operator==(const AssignScreenNameGraphQlResponse&) const = default;
};
inline auto json_declaration(std::type_identity<AssignScreenNameGraphQlResponse>) {
  using namespace json::decl;
  using R = AssignScreenNameGraphQlResponse;
  return record<R>("AssignScreenNameGraphQlResponse",
                   field("update_interview_screen_name_by_pk", &R::update_interview_screen_name_by_pk));
}

}  // namespace ql::workspace

// These lines stand outside the namespace and so use full names. CloudTranscriptEntry,
// CloudPickerPersona, CloudPickerPerson, CloudPersonRecordingCount and RawAttendeeMutation have no
// line, as they occur here only inside listed records.
QL_JSON_EXTERN_RECORD(ql::workspace::RecordingDetailReply);
QL_JSON_EXTERN_RECORD(ql::workspace::RecordingMediaResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::CloudTranscriptReply);
QL_JSON_EXTERN_RECORD(ql::workspace::ListCloudRecordingsResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::FolderRecordingsReply);
QL_JSON_EXTERN_RECORD(ql::workspace::SeriesDirectoryReply);
QL_JSON_EXTERN_RECORD(ql::workspace::ListCloudPeopleResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::GetCloudPeopleRecordingCountsResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::ParticipantAssignmentResult);
QL_JSON_EXTERN_RECORD(ql::workspace::AddAttendeeGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::AssignSpeakerGraphQlResponse);
QL_JSON_EXTERN_RECORD(ql::workspace::AssignScreenNameGraphQlResponse);
