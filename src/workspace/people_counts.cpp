/*
 * Counts the recordings of many people by generating one query per batch and matching the answers
 * back by alias. get_people_recording_counts cleans the whole id list first, then for each batch
 * builds the operation, fetches the raw data, decodes it with read_counts_data and appends the
 * counts. The link between an id and its count is its position within the batch, so the builder
 * and the loop that reads the answer must number people the same way.
 */
#include "workspace/people_counts.hpp"

#include <map>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "cloud/people_records.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {
namespace people_counts_detail {

constexpr std::string_view kIncompleteText = "Quillory did not return a complete people recording count response";

// One name serves as both the GraphQL variable and the field alias, and again as the key looked up
// in the answer. The index is the place in the batch, not in the full list.
std::string alias(std::size_t i) { return fmt::format("person_{}", i); }

// The `data` of one batch: every member an aggregate, by alias.
Result<std::map<std::string, cloud::RawAggregate>> read_counts_data(const nlohmann::json& data) {
  if (!data.is_object())
    return std::unexpected(cloud::graphql_decode_failure(Error("invalid type: expected a map of aggregates")));
  std::map<std::string, cloud::RawAggregate> counts;
  for (const auto& [key, value] : data.items()) {
    // A member that does not decode fails the whole batch, with its alias put before the error
    // text. A member whose inner aggregate is null may still get through here; the caller tests
    // for that.
    auto aggregate = json::from_value<cloud::RawAggregate>(value);
    if (!aggregate)
      return std::unexpected(cloud::graphql_decode_failure(Error(fmt::format("{}: {}", key, aggregate.error().message))));
    counts.emplace(key, std::move(*aggregate));
  }
  return counts;
}

}  // namespace people_counts_detail

// For the ids "12" and "7" the declarations become "$person_0: bigint!, $person_1: bigint!", the
// fields are two aliased aggregates, and the variables are {"person_0": "12", "person_1": "7"}.
Result<cloud::GraphQlOperation> build_people_recording_counts_operation(const std::vector<std::string>& person_ids) {
  using people_counts_detail::alias;
  if (person_ids.empty()) return fail("At least one person ID is required");
  if (person_ids.size() > kPeopleCountBatch) return fail("People recording count queries support at most 50 IDs per batch");
  std::string declarations;
  std::string fields;
  nlohmann::json variables = nlohmann::json::object();
  for (std::size_t i = 0; i < person_ids.size(); ++i) {
    auto id = QL_TRY(json::require_numeric_id(person_ids[i], "person ID"));
    const auto name = alias(i);
    if (i > 0) {
      declarations += ", ";
      fields += '\n';
    }
    declarations += fmt::format("${}: bigint!", name);
    // Doubled braces are fmt's escape for one literal brace, and ${0} is a plain dollar sign
    // followed by the alias. Ids never enter the query text; they go only into the variables.
    fields += fmt::format(
        "\n          {0}: interview_aggregate("
        "\n            where: {{"
        "\n              attendees: {{ person_id: {{ _eq: ${0} }} }}"
        "\n            }}"
        "\n          ) {{"
        "\n            aggregate {{ count }}"
        "\n          }}",
        name);
    variables[name] = std::move(id);
  }
  return cloud::GraphQlOperation{
      fmt::format("query QuilloryRecorder_PeopleRecordingCounts({}) {{\n{}\n        }}", declarations, fields),
      "QuilloryRecorder_PeopleRecordingCounts", std::move(variables)};
}

Task<Result<GetCloudPeopleRecordingCountsResponse>> get_people_recording_counts(
    cloud::CloudServices cloud, cloud::GetCloudPeopleRecordingCountsRequest request) {
  using namespace people_counts_detail;
  GetCloudPeopleRecordingCountsResponse reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  std::vector<std::string> ids;
  std::set<std::string> seen;
  // The full list is checked before the first query, so a bad last id fails the call with nothing
  // sent. Repeats are found after trimming: "12" and " 12 " leave one entry. The set keeps its own
  // copy, which is why the id can then be moved into the list.
  for (const auto& entry : request.person_ids) {
    auto id = json::require_numeric_id(entry, "person ID");
    if (!id) co_return std::unexpected(std::move(id.error()));
    if (seen.insert(*id).second) ids.push_back(std::move(*id));
  }
  // With 120 distinct ids the batches start at 0, 50 and 100 and hold 50, 50 and 20. An empty list
  // runs no query and still gives an authenticated reply without counts.
  for (std::size_t start = 0; start < ids.size(); start += kPeopleCountBatch) {
    const std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kPeopleCountBatch)));
    auto operation = build_people_recording_counts_operation(batch);
    if (!operation) co_return std::unexpected(std::move(operation.error()));
    auto data = co_await cloud.graphql.data(std::move(*operation), credentials_of(context));
    if (!data) co_return std::unexpected(std::move(data.error()));
    auto counts = read_counts_data(*data);
    if (!counts) co_return std::unexpected(std::move(counts.error()));
    // The index restarts at 0 for each batch, as the aliases do: the 51st id is person_0 of the
    // second query. A missing count ends the call, and counts already gathered are dropped with
    // the reply.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto found = counts->find(alias(i));
      if (found == counts->end() || !found->second.aggregate) co_return fail(std::string(kIncompleteText));
      reply.counts.push_back({batch[i], found->second.aggregate->count});
    }
  }
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  co_return reply;
}

}  // namespace ql::workspace
