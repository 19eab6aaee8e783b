/*
 * Answers a recordings listing by one of two routes. search_recordings clamps the paging, resolves
 * the workspace, then either hands over to fetch_series_recordings_page, which gets rows and total
 * in one GraphQL query, or runs the REST search and passes its ids to hydrate_recording_hits. Both
 * routes turn rows into cards with cloud::raw_recording_to_card. Errors travel back as Result
 * values, and being signed out is an ordinary empty reply, not an error.
 */
#include "workspace/recording_search.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "cloud/graphql.hpp"
#include "cloud/recording_card.hpp"
#include "cloud/recording_fields.hpp"
#include "cloud/recording_records.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"
#include "workspace/hasura_filters.hpp"
#include "workspace/recording_search_query.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace recording_search_detail {

// The same $where feeds the rows and the aggregate, so the count covers exactly the set being
// paged. Ordering by id after display_ts settles ties; without it, rows with equal times could
// repeat or go missing between offset pages. The placeholder is dealt with by
// with_recording_card_fields before sending.
constexpr std::string_view kSeriesRecordingsQuery = R"(
  query QuilloryRecorder_SeriesRecordings($where: interview_bool_exp!, $limit: Int!, $offset: Int!) {
    interview(
      where: $where
      order_by: [{ display_ts: desc_nulls_last }, { id: desc }]
      limit: $limit
      offset: $offset
    ) {__RECORDING_CARD_FIELDS__}
    interview_aggregate(where: $where) {
      aggregate { count }
    }
  }
)";

// Has no order_by, so rows may come back in any order; hydrate_recording_hits restores the order
// of the hits.
constexpr std::string_view kRecordingsByIdsQuery = R"(
  query QuilloryRecorder_RecordingsByIds($ids: [bigint!]!) {
    interview(where: { id: { _in: $ids } }) {__RECORDING_CARD_FIELDS__}
  }
)";

std::uint32_t clamp_page(std::uint32_t page) { return page == 0 ? 1 : page; }
// A size of 0 becomes 1 and 500 becomes 100.
std::uint32_t clamp_page_size(std::uint32_t size) { return std::clamp<std::uint32_t>(size, 1, 100); }

}  // namespace recording_search_detail

std::uint32_t page_offset(std::uint32_t page, std::uint32_t page_size) {
  // Testing for 0 first keeps the unsigned subtraction from wrapping. The 64-bit type matters for
  // the product below: page 50000000 of 100 gives 4999999900, which in 32 bits would wrap to
  // 705032604 and slip under the cap.
  const std::uint64_t pages_before = page == 0 ? 0 : page - 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(pages_before * page_size, kMaxGraphQlOffset));
}

// Reads only `calendarEventId` and `search` from the filter, so tags, durations and the other
// settings do not narrow a series page. Paging is used as given: the caller clamps it first.
Task<Result<ListCloudRecordingsResponse>> fetch_series_recordings_page(cloud::CloudServices cloud,
                                                                       cloud::WorkspaceRequestContext context,
                                                                       cloud::CloudRecordingFilter filter,
                                                                       std::string series_key, std::uint32_t page,
                                                                       std::uint32_t page_size) {
  const auto offset = page_offset(page, page_size);
  cloud::GraphQlOperation operation{
      cloud::with_recording_card_fields(recording_search_detail::kSeriesRecordingsQuery),
      "QuilloryRecorder_SeriesRecordings",
      nlohmann::json{{"where", build_series_recordings_filter(series_key, filter.calendarEventId, filter.search)},
                     {"limit", page_size},
                     {"offset", offset}}};
  auto data = co_await cloud.graphql.request<cloud::PaginatedRecordingsGraphQlResponse>(std::move(operation),
                                                                                       credentials_of(context));
  if (!data) co_return std::unexpected(std::move(data.error()));
  ListCloudRecordingsResponse reply;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // A missing aggregate counts as 0, which also makes `hasMore` false below, even if rows arrived.
  const std::uint64_t total =
      data->interview_aggregate.aggregate ? data->interview_aggregate.aggregate->count : std::uint64_t{0};
  const std::uint64_t received = data->interview.size();
  reply.recordings.reserve(data->interview.size());
  for (auto& row : data->interview) reply.recordings.push_back(cloud::raw_recording_to_card(std::move(row)));
  reply.page = page;
  reply.pageSize = page_size;
  reply.totalCount = total;
  // With offset 100 and 50 rows received, a total of 151 gives true and 150 gives false.
  // `received` is 64-bit, so the sum cannot wrap near the offset cap.
  reply.hasMore = offset + received < total;
  co_return reply;
}

Task<Result<std::vector<cloud::CloudRecordingCard>>> hydrate_recording_hits(cloud::CloudServices cloud,
                                                                           cloud::WorkspaceRequestContext context,
                                                                           std::vector<std::string> ids) {
  // All ids are checked before anything is sent, so a single bad id fails the whole page.
  for (const auto& id : ids) {
    if (auto checked = json::require_numeric_id(id, "recording ID"); !checked)
      co_return std::unexpected(std::move(checked.error()));
  }
  std::vector<cloud::CloudRecordingCard> cards;
  if (ids.empty()) co_return cards;
  cloud::GraphQlOperation operation{cloud::with_recording_card_fields(recording_search_detail::kRecordingsByIdsQuery),
                                    "QuilloryRecorder_RecordingsByIds",
                                    nlohmann::json{{"ids", cloud::ids_to_json_array(ids)}}};
  auto rows =
      co_await cloud.graphql.request<cloud::RecordingsGraphQlResponse>(std::move(operation), credentials_of(context));
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  std::unordered_map<std::string, cloud::CloudRecordingCard> by_id;
  for (auto& row : rows->interview) {
    auto card = cloud::raw_recording_to_card(std::move(row));
    // The key is copied out first because the card, which owns the id, is moved in the same call.
    auto key = card.id;
    by_id.insert_or_assign(std::move(key), std::move(card));
  }
  // Hits 9, 4, 9, 7 with rows for 4 and 9 give the cards 9, 4. Erasing a card once used drops the
  // second 9 and avoids handing out a moved-from card; 7 has no row and is skipped. Ids are
  // matched as text.
  for (const auto& id : ids) {
    auto found = by_id.find(id);
    if (found == by_id.end()) continue;
    cards.push_back(std::move(found->second));
    by_id.erase(found);
  }
  co_return cards;
}

Task<Result<ListCloudRecordingsResponse>> search_recordings(cloud::CloudServices cloud,
                                                            cloud::ListCloudRecordingsRequest request) {
  using namespace recording_search_detail;
  // Clamped before the workspace is resolved, because the signed-out reply reports these values
  // too.
  const auto page = clamp_page(request.page);
  const auto page_size = clamp_page_size(request.pageSize);
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    ListCloudRecordingsResponse reply;
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.page = page;
    reply.pageSize = page_size;
    reply.totalCount = 0;
    co_return reply;
  }
  // std::get throws if another alternative is held, so the failed and signed-out cases have to be
  // handled above.
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  // Refers into `request`, which is a by-value parameter and so lives in the coroutine frame
  // across each co_await.
  const auto& filter = request.filter;
  // An event id takes precedence over an iCal UID. A blank event id is an error, while a blank UID
  // falls through to the REST search. The empty series key marks the event case.
  if (filter.calendarEventId) {
    if (text::is_blank(*filter.calendarEventId)) co_return fail("Calendar event ID must not be empty");
    co_return co_await fetch_series_recordings_page(cloud, context, filter, std::string(), page, page_size);
  }
  if (filter.calendarEventIcalUid && !text::is_blank(*filter.calendarEventIcalUid)) {
    std::string key(text::trim_white_space(*filter.calendarEventIcalUid));
    co_return co_await fetch_series_recordings_page(cloud, context, filter, std::move(key), page, page_size);
  }

  auto answer =
      co_await get_workspace_rest(cloud, context, "call/search", build_recording_search_query(page, page_size, filter));
  if (!answer) co_return fail(fmt::format("Could not search Quillory recordings: {}", answer.error().message));
  // The status is judged before the body, so a failed request whose body could not be read is
  // still reported by its status, with empty text in place of the body.
  if (!is_success_status(answer->status))
    co_return fail(auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(),
                                               "Recording search"));
  if (!answer->body)
    co_return fail(fmt::format("Invalid recording search response: {}", answer->body.error().message));
  auto hits = json::read<cloud::CallSearchResponse>(*answer->body);
  if (!hits) co_return fail(fmt::format("Invalid recording search response: {}", hits.error().message));

  // Only `ids` is moved out; the paging fields of `hits` are still read below.
  auto cards = co_await hydrate_recording_hits(cloud, context, std::move(hits->ids));
  if (!cards) co_return std::unexpected(std::move(cards.error()));
  ListCloudRecordingsResponse reply;
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.recordings = std::move(*cards);
  reply.page = hits->page;
  reply.pageSize = hits->limit;
  reply.hasMore = hits->has_more;
  reply.totalCount = hits->total_count;
  co_return reply;
}

}  // namespace ql::workspace
