#pragma once
// The Quillory cloud's Notion integration: exporting a Markdown document
// under a Notion page, searching candidate parent pages, the address at which
// the user connects a Notion workspace, and the user's Notion connections.
// The recorder never calls Notion itself; every request goes to the cloud of
// the sign-in's environment, as the signed-in user, scoped to the selected
// workspace. Nothing here reads the stored export defaults: the parent page
// and the connection come from the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "notion/notion_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::notion {

inline constexpr std::string_view kNotAuthenticatedWithQuillory = "Not authenticated with Quillory";

struct NotionAuthContext {
  std::string access_token;  // never logged
  std::string workspace_id;
  cloud::QuilloryEnvironment environment = cloud::QuilloryEnvironment::Production;
};

// The environment the stored tokens were issued for (else the settings'
// rule), a valid access token, and the selected workspace.
Task<Result<NotionAuthContext>> resolve_notion_auth_context(const cloud::CloudServices& cloud);

// The user's message for a non-success answer: "Not authenticated with
// Quillory" for 401/403, else "<label>: <detail>" from the body's "message"
// or "error", or "<label> (<status>)".
std::string describe_notion_failure(std::string_view label, std::uint16_t status, std::string_view body);

struct CreateNotionPage {
  std::string parent_page_id;
  std::string markdown;
  std::optional<std::string> title;
  std::optional<std::int64_t> connection_id;
};

// The exported page.
Task<Result<NotionPageCreated>> export_notion_page(const cloud::CloudServices& cloud, CreateNotionPage request);
// The candidate parent pages, in the cloud's order.
Task<Result<std::vector<NotionPage>>> find_notion_pages(const cloud::CloudServices& cloud, std::string query,
                                                        std::optional<std::int64_t> connection_id);
// The connect address.
Task<Result<std::string>> fetch_notion_oauth_url(const cloud::CloudServices& cloud);
// The Notion connections, active first, then by name.
Task<Result<std::vector<NotionConnection>>> fetch_notion_connections(const cloud::CloudServices& cloud);

// The four above as value trees, as the commands reply them: {page_id,
// page_url}, [NotionPage...], the address as a JSON string,
// [NotionConnection...].
Task<Result<nlohmann::ordered_json>> create_notion_page(const cloud::CloudServices& cloud, CreateNotionPage request);
Task<Result<nlohmann::ordered_json>> search_notion_pages(const cloud::CloudServices& cloud, std::string query,
                                                         std::optional<std::int64_t> connection_id);
Task<Result<nlohmann::ordered_json>> get_notion_oauth_url(const cloud::CloudServices& cloud);
Task<Result<nlohmann::ordered_json>> list_notion_connections(const cloud::CloudServices& cloud);

// Whole milliseconds since a process-wide base instant fixed by the first
// call.
std::uint64_t monotonic_millis();

}  // namespace ql::notion
