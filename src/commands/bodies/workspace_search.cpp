/*
 * Turns command calls into workspace operations through one shared coroutine template. The entry
 * points are plain functions: each names a request type and an operation and returns the
 * template's task, so parsing, the error path and the await exist once. The catalogue sync differs
 * in needing a database too, which it carries in a lambda that fits the same two-argument shape.
 * The request type named here has to be the one the command's table line checks, because the
 * template relies on that earlier check.
 */
#include "commands/bodies/workspace_search.hpp"

#include <type_traits>

#include "cloud/cloud_services.hpp"
#include "cloud/search_requests.hpp"
#include "commands/services.hpp"
#include "db/database.hpp"
#include "json/codec.hpp"
#include "workspace/catalog_sync.hpp"
#include "workspace/chat_records.hpp"
#include "workspace/meeting_bot.hpp"
#include "workspace/upcoming_events.hpp"
#include "workspace/workspace_chat.hpp"
#include "workspace/workspace_search.hpp"

namespace ql::commands::bodies {
namespace workspace_search_bodies {

// Reads R (the table has read the request whole; reading it again cannot
// fail), then awaits `run(cloud record, request)`.
template <class R, class F>
std::invoke_result_t<F, cloud::CloudServices, R> run_search_request(Call& call, F run) {
  // The handle stays in this coroutine's frame until the awaited operation ends. Call is held by
  // reference, so it must still be alive when these reads run.
  auto cloud = services<cloud::CloudServices>(call);
  // Dereferenced without a test: the table lines of these commands declare "request" as required.
  auto request = json::from_value<R>(*call.json("request"));
  if (!request) co_return std::unexpected(std::move(request.error()));
  // F was taken by value, so a lambda's captures live in this frame across the await; a reference
  // parameter could dangle once the entry point had returned.
  co_return co_await run(*cloud, std::move(*request));
}

}  // namespace workspace_search_bodies

Task<Result<workspace::WorkspaceSearchReply>> search_quillory_workspace(Call& call) {
  return workspace_search_bodies::run_search_request<cloud::SearchQuilloryWorkspaceRequest>(
      call, &workspace::search_workspace);
}

Task<Result<workspace::UpcomingEventsResult>> list_quillory_upcoming_events(Call& call) {
  return workspace_search_bodies::run_search_request<cloud::ListCloudUpcomingEventsRequest>(
      call, &workspace::fetch_upcoming_events);
}

Task<Result<workspace::SendBotResult>> send_quillory_bot(Call& call) {
  return workspace_search_bodies::run_search_request<cloud::SendCloudBotRequest>(call, &workspace::send_bot);
}

Task<Result<workspace::EventBotToggleResult>> toggle_quillory_event_bot(Call& call) {
  return workspace_search_bodies::run_search_request<cloud::ToggleCloudEventBotRequest>(call,
                                                                                        &workspace::toggle_event_bot);
}

Task<Result<workspace::AskCloudRecordingsResponse>> ask_quillory_workspace(Call& call) {
  return workspace_search_bodies::run_search_request<workspace::AskCloudRecordingsRequest>(call,
                                                                                           &workspace::ask_workspace);
}

Task<Result<workspace::SearchCatalogSyncReply>> sync_quillory_search_catalog(Call& call) {
  // Looked up in the entry point itself, under the same type and name as the state argument in the
  // command's table line.
  auto database = call.state<db::Database>("db");
  return workspace_search_bodies::run_search_request<cloud::SyncQuillorySearchCatalogRequest>(
      call, [database](cloud::CloudServices cloud, cloud::SyncQuillorySearchCatalogRequest request) {
        // The lambda is no coroutine; it only returns the operation's task. The operation gets a
        // reference to the database, while the captured handle stays in the awaiting frame.
        return workspace::sync_search_catalog(std::move(cloud), *database, std::move(request));
      });
}

}  // namespace ql::commands::bodies
