/*
 * Answers the front end's Notion commands in two groups. The settings commands pass an operation
 * to with_store, which runs it against the managed store on the blocking pool and turns the
 * resulting record into the status the front end reads; deletion goes to the store directly, as it
 * has no record to return. The cloud commands fetch the cloud services and await one Notion call
 * each. The bodies hold the Call by reference, so it must outlive the task they return.
 */
#include "commands/bodies/notion.hpp"

#include "cloud/cloud_services.hpp"
#include "commands/services.hpp"
#include "notion/notion_client.hpp"
#include "notion/notion_config.hpp"
#include "notion/notion_settings.hpp"

namespace ql::commands::bodies {
namespace {

// Runs `operation` on the managed store on the blocking pool; the record
// as the front end sees it.
template <class F>
Task<Result<notion::NotionConfigStatus>> with_store(Call& call, F operation) {
  auto store = call.app().state.try_get<notion::NotionConfigStore>();
  if (!store) co_return fail("Notion export is not available");
  // Both captures are by value, so the pool's work refers to no local of this coroutine. The
  // operation is copied here, hence any lambda passed in must be copyable and callable as const.
  auto config = co_await run_blocking(call.app().runtime, [store, operation] { return operation(*store); });
  if (!config) co_return std::unexpected(config.error());
  co_return notion::notion_config_status(*config);
}

}  // namespace

Task<Result<notion::NotionConfigStatus>> get_notion_config_status(Call& call) {
  return with_store(call, [](notion::NotionConfigStore& store) { return store.load(); });
}

// This is no coroutine: the arguments are read at once, when the command is called, and the
// finished update travels inside the lambda. Each field stays optional, so a call with just
// includeNotes = false yields that one value and eight empty fields, and false remains distinct
// from absent.
Task<Result<notion::NotionConfigStatus>> save_notion_config(Call& call) {
  notion::NotionConfigUpdate update{
      .default_connection_id = call.get_optional<std::int64_t>("defaultConnectionId"),
      .default_connection_name = call.get_optional<std::string>("defaultConnectionName"),
      .default_workspace_name = call.get_optional<std::string>("defaultWorkspaceName"),
      .default_parent_page_id = call.get_optional<std::string>("defaultParentPageId"),
      .default_parent_page_title = call.get_optional<std::string>("defaultParentPageTitle"),
      .include_notes = call.get_optional<bool>("includeNotes"),
      .include_transcript = call.get_optional<bool>("includeTranscript"),
      .include_summary = call.get_optional<bool>("includeSummary"),
      .use_default_export = call.get_optional<bool>("useDefaultExport"),
  };
  return with_store(call, [update = std::move(update)](notion::NotionConfigStore& store) {
    return notion::update_notion_config(store, update);
  });
}

Task<Result<notion::NotionConfigStatus>> clear_notion_default_connection(Call& call) {
  return with_store(call, [](notion::NotionConfigStore& store) { return notion::clear_notion_default_connection(store); });
}

Task<Result<notion::NotionConfigStatus>> clear_notion_default_parent(Call& call) {
  return with_store(call, [](notion::NotionConfigStore& store) { return notion::clear_notion_default_parent(store); });
}

Task<Result<void>> delete_notion_config(Call& call) {
  auto store = call.app().state.try_get<notion::NotionConfigStore>();
  if (!store) co_return fail("Notion export is not available");
  // The store's own result, success or error, is the reply.
  co_return co_await run_blocking(call.app().runtime, [store] { return store->remove(); });
}

Task<Result<notion::NotionPageCreated>> create_notion_page(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  // The parent page and the markdown are required arguments; title and connection may be missing
  // and are then passed on as empty optionals.
  co_return co_await notion::export_notion_page(
      *cloud, {call.get<std::string>("parentPageId"), call.get<std::string>("markdown"),
               call.get_optional<std::string>("title"), call.get_optional<std::int64_t>("connectionId")});
}

Task<Result<std::vector<notion::NotionPage>>> search_notion_pages(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  co_return co_await notion::find_notion_pages(*cloud, call.get<std::string>("query"),
                                               call.get_optional<std::int64_t>("connectionId"));
}

Task<Result<std::string>> get_notion_oauth_url(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  co_return co_await notion::fetch_notion_oauth_url(*cloud);
}

Task<Result<std::vector<notion::NotionConnection>>> list_notion_connections(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  co_return co_await notion::fetch_notion_connections(*cloud);
}

}  // namespace ql::commands::bodies
