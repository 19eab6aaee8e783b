/*
 * Collects the recurring recordings of a workspace by limit and offset into one vector, then hands
 * the whole vector over for grouping. The loop ends on a short page, on a failed request or on one
 * of two limits, and a partial list is never returned. A signed-out user gets an empty reply
 * before the first query.
 */
#include "workspace/series_listing.hpp"

#include <variant>
#include <vector>

#include "auth/workspace_context.hpp"
#include "cloud/graphql.hpp"
#include "cloud/series_directory.hpp"
#include "cloud/series_records.hpp"
#include "workspace/recording_search.hpp"

namespace ql::workspace {
namespace series_listing_detail {

// Offset paging needs the same total order on every request. Recordings may share a display_ts or
// have none, so the id breaks ties; without it a row could show up on two pages or on neither.
constexpr std::string_view kSeriesDirectoryQuery = R"(
  query QuilloryRecorder_SeriesDirectory($limit: Int!, $offset: Int!) {
    interview(
      where: { calendar_event: { is_recurring: { _eq: true } } }
      order_by: [{ display_ts: desc_nulls_last }, { id: desc }]
      limit: $limit
      offset: $offset
    ) {
      id
      display_ts
      calendar_event {
        ical_uid
        title
        is_recurring
      }
    }
  }
)";

constexpr std::string_view kTooManyText = "Quillory returned too many recurring recordings to list";

}  // namespace series_listing_detail

Task<Result<SeriesDirectoryReply>> list_series(cloud::CloudServices cloud, cloud::ListCloudSeriesRequest request,
                                               std::size_t row_cap) {
  using namespace series_listing_detail;
  SeriesDirectoryReply reply;
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  std::vector<cloud::RawSeriesRecording> rows;
  std::uint64_t offset = 0;
  for (;;) {
    // Tested before the request is built, so an offset beyond the limit is never sent.
    if (offset > kMaxGraphQlOffset) co_return fail(std::string(kTooManyText));
    cloud::GraphQlOperation operation{std::string(kSeriesDirectoryQuery), "QuilloryRecorder_SeriesDirectory",
                                      nlohmann::json{{"limit", kSeriesDirectoryPage}, {"offset", offset}}};
    auto page = co_await cloud.graphql.request<cloud::SeriesDirectoryGraphQlResponse>(std::move(operation),
                                                                                    credentials_of(context));
    if (!page) co_return std::unexpected(std::move(page.error()));
    const auto received = page->interview.size();
    // Tested before the append, so rows never grows past row_cap, while exactly row_cap rows are
    // allowed. With a cap of 1000, two pages of 500 pass, and a third page passes only if it is
    // empty.
    if (rows.size() + received > row_cap) co_return fail(std::string(kTooManyText));
    for (auto& row : page->interview) rows.push_back(std::move(row));
    // A page that is short, or empty, is the last one; an empty page never
    // leads to asking for the same offset again.
    if (received < kSeriesDirectoryPage) break;
    // Reached only after a full page: a first page of 500 rows makes the next offset 500.
    offset += received;
  }
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  // Grouping waits for the last page because the recordings of one series can be spread over
  // several pages.
  reply.series = cloud::group_series_directory(std::move(rows));
  co_return reply;
}

}  // namespace ql::workspace
