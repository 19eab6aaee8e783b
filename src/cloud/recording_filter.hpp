/*
 * Declares the page request and its filter as plain values, with the JSON names of each beside it.
 * The request holds the filter, and the filter holds the enumerations, so they are declared from
 * the inside out. Nothing here checks that the conditions agree with one another or builds a
 * query; the types only carry what was asked. The difference between absent and given is kept for
 * every optional member, while an absent list and an empty one look the same once read.
 */
#pragma once
// The request of one page of the workspace's recordings
// (list_quillory_recordings) and the filter inside it, read strictly: list
// fields take arrays of strings (absent: empty; null refused), texts and
// booleans may be null, durations take any JSON number, the enumerations
// their exact names. The texts travel to the cloud unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/workspace_context.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// The JSON names come from the table below, not from the enumerators, so renaming or reordering
// the enumerators leaves the accepted texts alone.
enum class CloudPermissionTab { All, My, Shared };
inline auto json_declaration(std::type_identity<CloudPermissionTab>) {
  using E = CloudPermissionTab;
  return json::decl::enumeration<E>("CloudPermissionTab", {{E::All, "all"}, {E::My, "my"}, {E::Shared, "shared"}});
}

// The recording's property to sort by; the direction is a separate choice.
enum class CloudRecordingOrderBy { DisplayTs, CreatedAt, DisplayName, AssetDurationSeconds };
inline auto json_declaration(std::type_identity<CloudRecordingOrderBy>) {
  using E = CloudRecordingOrderBy;
  return json::decl::enumeration<E>("CloudRecordingOrderBy", {{E::DisplayTs, "display_ts"},
                                                              {E::CreatedAt, "created_at"},
                                                              {E::DisplayName, "display_name"},
                                                              {E::AssetDurationSeconds, "asset_duration_seconds"}});
}

enum class CloudSortDirection { Asc, Desc };
inline auto json_declaration(std::type_identity<CloudSortDirection>) {
  using E = CloudSortDirection;
  return json::decl::enumeration<E>("CloudSortDirection", {{E::Asc, "asc"}, {E::Desc, "desc"}});
}

// A default-constructed filter has no conditions set: every optional is absent and every list
// empty.
struct CloudRecordingFilter {
  std::optional<CloudPermissionTab> permissionTab;
  std::vector<std::string> tagIds;
  std::vector<std::string> participantIds;
  std::vector<std::string> companyIds;
  std::vector<std::string> platforms;
  // A list of its own beside `platforms`; both can be filled in the same request, as with the
  // other Exclude lists.
  std::vector<std::string> platformsExclude;
  // The four bounds are independent, so a range takes two of them: Gte with Lt gives a half-open
  // one. They are held as text and not parsed here.
  std::optional<std::string> displayTsGt;
  std::optional<std::string> displayTsGte;
  std::optional<std::string> displayTsLt;
  std::optional<std::string> displayTsLte;
  std::optional<std::string> displayNameContains;
  std::optional<std::string> calendarEventIcalUid;
  std::optional<std::string> calendarEventId;
  // The order here is Lt, Gt, Lte, Gte, unlike the displayTs bounds above. All four have the same
  // type, so set them by name; by position a mix-up would compile.
  std::optional<double> durationLt;
  std::optional<double> durationGt;
  std::optional<double> durationLte;
  std::optional<double> durationGte;
  // Three states: absent is distinct from false, so test for presence before reading the value.
  // The same goes for assetIsAudio.
  std::optional<bool> hasRecording;
  std::vector<std::string> transcriptStatuses;
  std::vector<std::string> transcriptStatusesExclude;
  std::vector<std::string> botStatuses;
  std::vector<std::string> botStatusesExclude;
  std::optional<bool> assetIsAudio;
  std::optional<std::string> search;
  // Either of the two may come without the other, so code that reads them must handle a direction
  // with no property and the reverse.
  std::optional<CloudRecordingOrderBy> orderBy;
  std::optional<CloudSortDirection> orderDirection;
  bool operator==(const CloudRecordingFilter&) const = default;
};
inline auto json_declaration(std::type_identity<CloudRecordingFilter>) {
  using namespace json::decl;
  using R = CloudRecordingFilter;
  // `defaulted` marks exactly the list members, which have no absent state of their own; a key
  // left out leaves the list empty. The other members are optionals and need no mark.
  return record<R>(
      "CloudRecordingFilter", field("permissionTab", &R::permissionTab), field("tagIds", &R::tagIds, defaulted),
      field("participantIds", &R::participantIds, defaulted), field("companyIds", &R::companyIds, defaulted),
      field("platforms", &R::platforms, defaulted), field("platformsExclude", &R::platformsExclude, defaulted),
      field("displayTsGt", &R::displayTsGt), field("displayTsGte", &R::displayTsGte),
      field("displayTsLt", &R::displayTsLt), field("displayTsLte", &R::displayTsLte),
      field("displayNameContains", &R::displayNameContains), field("calendarEventIcalUid", &R::calendarEventIcalUid),
      field("calendarEventId", &R::calendarEventId), field("durationLt", &R::durationLt),
      field("durationGt", &R::durationGt), field("durationLte", &R::durationLte),
      field("durationGte", &R::durationGte), field("hasRecording", &R::hasRecording),
      field("transcriptStatuses", &R::transcriptStatuses, defaulted),
      field("transcriptStatusesExclude", &R::transcriptStatusesExclude, defaulted),
      field("botStatuses", &R::botStatuses, defaulted),
      field("botStatusesExclude", &R::botStatusesExclude, defaulted), field("assetIsAudio", &R::assetIsAudio),
      field("search", &R::search), field("orderBy", &R::orderBy), field("orderDirection", &R::orderDirection));
}

// `page` and `pageSize` as sent (null refused); the listing clamps them.
struct ListCloudRecordingsRequest {
  // The one member declared without `defaulted`: unlike the page numbers and the filter, it gets
  // no fallback when the key is missing.
  CloudWorkspaceContext context;
  // Unsigned, so it cannot hold a negative page, but zero still fits the type. A request without
  // these keys asks for page 1 with 50 recordings.
  std::uint32_t page = 1;
  std::uint32_t pageSize = 50;
  CloudRecordingFilter filter;
  bool operator==(const ListCloudRecordingsRequest&) const = default;
};
inline auto json_declaration(std::type_identity<ListCloudRecordingsRequest>) {
  using namespace json::decl;
  using R = ListCloudRecordingsRequest;
  return record<R>("ListCloudRecordingsRequest", field("context", &R::context), field("page", &R::page, defaulted),
                   field("pageSize", &R::pageSize, defaulted), field("filter", &R::filter, defaulted));
}

}  // namespace ql::cloud

// These follow the json_declaration functions; the matching instantiations are in
// recording_filter.cpp.
QL_JSON_EXTERN_RECORD(ql::cloud::CloudRecordingFilter);
QL_JSON_EXTERN_RECORD(ql::cloud::ListCloudRecordingsRequest);
