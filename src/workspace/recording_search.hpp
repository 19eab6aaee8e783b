#pragma once
// One page of the workspace's recordings (list_quillory_recordings, and the
// search catalogue's sync): a series page when the filter names a calendar
// event or a recurring event, otherwise the REST search ("call/search",
// ids and paging) followed by one batched GraphQL query for those ids'
// rows, whose cards keep the order the search chose. Nothing is cached.

#include <cstdint>
#include <string>

#include "cloud/cloud_services.hpp"
#include "cloud/recording_filter.hpp"
#include "cloud/rest_replies.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

// The largest offset a GraphQL `Int` can carry.
inline constexpr std::uint32_t kMaxGraphQlOffset = 2147483647;

// (page - 1) x page size, a page of 0 counting as 1, capped at
// kMaxGraphQlOffset.
std::uint32_t page_offset(std::uint32_t page, std::uint32_t page_size);

// One page of a calendar event's recordings (its id in the filter), or of a
// recurring series (`series_key`, the trimmed iCal UID): newest display
// time first, the total counted by the server with the same filter.
// `page` and `page_size` are echoed; the GraphQL request's texts unchanged.
Task<Result<ListCloudRecordingsResponse>> fetch_series_recordings_page(cloud::CloudServices cloud,
                                                                       cloud::WorkspaceRequestContext context,
                                                                       cloud::CloudRecordingFilter filter,
                                                                       std::string series_key, std::uint32_t page,
                                                                       std::uint32_t page_size);

// The cards of a search page's hit ids, in hit order, from one
// "QuilloryRecorder_RecordingsByIds" query (none for no ids); a hit without
// a row is left out, a repeated hit given once. Every id must be numeric
// ("recording ID must be a numeric Quillory ID", nothing sent).
Task<Result<std::vector<cloud::CloudRecordingCard>>> hydrate_recording_hits(cloud::CloudServices cloud,
                                                                           cloud::WorkspaceRequestContext context,
                                                                           std::vector<std::string> ids);

// The whole listing: paging clamped (page at least 1, page size 1 to 100),
// signed out an empty page, then the route. Texts: the workspace
// resolution's, "Calendar event ID must not be empty", "Could not search
// Quillory recordings: ...", the REST failure text for "Recording search",
// "Invalid recording search response: ...", the hydration's, the series
// page's.
Task<Result<ListCloudRecordingsResponse>> search_recordings(cloud::CloudServices cloud,
                                                            cloud::ListCloudRecordingsRequest request);

}  // namespace ql::workspace
