#pragma once
// The fake cloud's workspace summary templates, Collection integrations and
// workflow service, with state, so that a person (or a real-process check)
// can use them in the real program offline. Routes, under "/v3/rest/"
// unless said, each for the workspace the request's
// "x-quillory-organization-key" names and only with a token the fake
// issued:
//
//   GET    recorder/summary-templates          the snapshot
//   PUT    recorder/summary-templates/<id>     {"template","revision"}: saved,
//                                              the revision moves on
//   DELETE recorder/summary-templates/<id>?revision=<r>
//     A revision other than the current one is 409 {"message": [..two
//     texts..]}; a preset cannot be saved or deleted (403); an unknown id
//     cannot be deleted (404).
//   GET    recorder/collections/<id>/integrations               recipes and bindings
//   GET    recorder/collections/<id>/integrations/<recipe>/destinations[?cursor=]
//   POST   recorder/collections/<id>/integrations               a binding (one per
//                                                              idempotency key)
//   PATCH  recorder/collections/<id>/integrations/<binding>     {"state":"disabled"}
//     A Collection refused with refuse_collection() answers 403 {message,
//     code, editPath} to each of them.
//   GET    integration-connections             the connection list (none at first)
//   POST   /v3/rpc/notion/search               pages whose title holds "query"
//   GET    integration-providers/oauth2-url?id=notion   {"url"}: the fake's
//          page /__fake/notion/connect, which a browser opens; visiting it
//          adds an active Notion connection (workspace "Analytical Engines
//          wiki") to the connection list
//   POST   /v3/rpc/notion/search-parent-pages  {"pages"}: Notion page objects
//                                              whose title holds "query"
//   POST   /v3/rpc/notion/export-markdown-to-page   {"notionPageId",
//          "notionPageUrl"}; a body without "parent_page_id" is 400
//   GET    workflows, workflows/capabilities, workflow-integrations/slack/resources/channel
//   POST   workflows                           a workflow, numbered from 1
//   PATCH  workflows/<n>                       {"isEnabled": false}
//
// Every workspace starts with one preset ("preset-meeting-notes") and one
// template of its own ("weekly-sync", free-form), revision "r1".
// Safe for concurrent use.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/nlohmann.hpp"

namespace ql::test {

class FakeCloud;

class FakeWorkspaceTemplates {
 public:
  // Registers the routes on `cloud`, which must outlive this.
  explicit FakeWorkspaceTemplates(FakeCloud& cloud);

  // The workspace's current snapshot (its starting one until changed).
  nlohmann::json snapshot(const std::string& workspace);
  // Replaces the workspace's snapshot as given.
  void set_snapshot(const std::string& workspace, nlohmann::json snapshot);
  // The connection list integration-connections answers.
  void set_connections(nlohmann::json connections);
  // Collection `id` refuses every integration request with 403.
  void refuse_collection(std::string id);
  // The bindings of Collection `id`, as created.
  nlohmann::json bindings(const std::string& id);

  static nlohmann::json starting_snapshot();

 private:
  void serve_notion(FakeCloud& cloud);
  nlohmann::json& workspace_snapshot(const std::string& workspace);

  std::mutex mutex_;
  std::map<std::string, nlohmann::json> snapshots_;
  std::map<std::string, nlohmann::json> bindings_;
  std::map<std::string, std::string> idempotency_;
  std::set<std::string> refused_;
  nlohmann::json connections_ = nlohmann::json::array();
  nlohmann::json workflows_ = nlohmann::json::array();
  std::uint64_t next_binding_ = 1;
  std::uint64_t next_workflow_ = 1;
};

}  // namespace ql::test
