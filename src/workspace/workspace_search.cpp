/*
 * Turns a search request into a REST query and the cloud's page into the front end's reply.
 * search_workspace rejects a blank query, resolves the workspace, sends the pairs from
 * build_workspace_search_query through get_workspace_rest and parses the body. Only a page that
 * parsed fills the signed-in reply; every failure on the way ends the call with its own message.
 */
#include "workspace/workspace_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "auth/workspace_context.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {
namespace workspace_search_detail {

// Recording leaves the switch for the shared return, which also gives a value outside the four
// kinds a text. With no default label, compilers can warn when a new kind is not handled.
std::string_view type_text(cloud::CloudWorkspaceSearchEntityType type) {
  switch (type) {
    case cloud::CloudWorkspaceSearchEntityType::Person:
      return "person";
    case cloud::CloudWorkspaceSearchEntityType::Company:
      return "company";
    case cloud::CloudWorkspaceSearchEntityType::Folder:
      return "folder";
    case cloud::CloudWorkspaceSearchEntityType::Recording:
      break;
  }
  return "recording";
}

}  // namespace workspace_search_detail

// Absent gives 20, 0 is raised to 1 and 80 is lowered to 50, so an odd limit is corrected and not
// refused.
std::uint32_t workspace_search_page_size(std::optional<std::uint32_t> limit) {
  return std::clamp<std::uint32_t>(limit.value_or(20), 1, 50);
}

net::FormPairs build_workspace_search_query(const cloud::SearchQuilloryWorkspaceRequest& request) {
  net::FormPairs pairs;
  pairs.emplace_back("query", std::string(text::trim_white_space(request.query)));
  pairs.emplace_back("limit", std::to_string(workspace_search_page_size(request.limit)));
  pairs.emplace_back("includeDebug", "false");
  pairs.emplace_back("orderBy", "relevance");
  const auto& types = request.types.empty() ? cloud::kAllSearchEntityTypes : request.types;
  // The kinds go out as repeated "type" pairs in the list's order; a kind listed twice is sent
  // twice.
  for (auto type : types) pairs.emplace_back("type", std::string(workspace_search_detail::type_text(type)));
  if (request.cursor && !text::is_blank(*request.cursor)) pairs.emplace_back("cursor", *request.cursor);
  return pairs;
}

Task<Result<WorkspaceSearchReply>> search_workspace(cloud::CloudServices cloud,
                                                    cloud::SearchQuilloryWorkspaceRequest request) {
  if (text::is_blank(request.query)) co_return fail("A search query is required");
  auto resolved = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&resolved)) co_return fail(failed->message);
  WorkspaceSearchReply reply;
  // Signed out is a successful result with `authenticated` false, echoing the workspace asked for,
  // whereas a failed lookup above is an error.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(resolved)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.indexFreshness.status = "unknown";
    co_return reply;
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(resolved);
  auto answer = co_await get_workspace_rest(cloud, context, "search/results", build_workspace_search_query(request));
  if (!answer) co_return fail(fmt::format("Could not search Quillory workspace: {}", answer.error().message));
  // The status comes before the body's own result: a refusal whose body could not be read is still
  // described, with an empty text, and only a success needs a readable body.
  if (!is_success_status(answer->status))
    co_return fail(
        auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(), "Workspace search"));
  if (!answer->body) co_return fail(fmt::format("Invalid workspace search response: {}", answer->body.error().message));
  auto page = json::read<cloud::RawWorkspaceSearchResponse>(*answer->body);
  if (!page) co_return fail(fmt::format("Invalid workspace search response: {}", page.error().message));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));
  reply.results = std::move(page->results);
  // Compacts the related data in place, after the results have moved into the reply; results
  // without any stay as they came.
  for (auto& result : reply.results)
    if (result.related) cloud::compact_related(*result.related);
  reply.nextCursor = std::move(page->next_cursor);
  reply.indexFreshness = std::move(page->index_freshness);
  co_return reply;
}

}  // namespace ql::workspace
