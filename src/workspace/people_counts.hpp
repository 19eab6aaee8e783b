#pragma once
// get_quillory_people_recording_counts: how many recordings each of a list
// of people attended, from a query generated at run time with one aliased
// `interview_aggregate` per person ("person_0", "person_1", ...), at most
// 50 people a query, the queries sent one after another.

#include <cstddef>
#include <string>
#include <vector>

#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/recording_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/recording_replies.hpp"

namespace ql::workspace {

inline constexpr std::size_t kPeopleCountBatch = 50;

// The operation of one batch (1 to 50 ids, each checked again as a numeric
// person id): its generated text and one JSON string variable per alias.
// "At least one person ID is required", "People recording count queries
// support at most 50 IDs per batch", "person ID must be a numeric Quillory
// ID".
Result<cloud::GraphQlOperation> build_people_recording_counts_operation(const std::vector<std::string>& person_ids);

// Signed out, no counts and the ids unchecked. Otherwise every id checked
// and trimmed, repeats dropped (by text), then the batches in order; one
// count per distinct id in first-seen order, or the first failure: the
// GraphQL texts, "Failed to deserialize response: ..." for data that is not
// an object of aggregates, "Quillory did not return a complete people
// recording count response" for a missing alias or a null aggregate.
Task<Result<GetCloudPeopleRecordingCountsResponse>> get_people_recording_counts(
    cloud::CloudServices cloud, cloud::GetCloudPeopleRecordingCountsRequest request);

}  // namespace ql::workspace
