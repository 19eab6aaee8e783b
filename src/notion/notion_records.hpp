#pragma once
// The records the Notion calls exchange with the Quillory cloud, and the
// rules that turn its answers into the front end's replies: page summaries
// from raw Notion page objects, and the Notion connections (filtered, named
// and ordered) from the integration connections.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::notion {

struct NotionExportResponse {
  std::string notion_page_id;
  std::string notion_page_url;
};

struct NotionPage {
  std::string id;
  std::string title;
  std::optional<std::string> url;
  std::optional<std::string> icon_emoji;
  std::optional<std::string> last_edited_time;
};
// The front end's form of a page: each absent value null.
inline auto json_declaration(std::type_identity<NotionPage>) {
  using namespace json::decl;
  using P = NotionPage;
  return record<P>("NotionPage", field("id", &P::id), field("title", &P::title), field("url", &P::url),
                   field("icon_emoji", &P::icon_emoji), field("last_edited_time", &P::last_edited_time));
}

// The page an export made, as the front end is told it.
struct NotionPageCreated {
  std::string page_id;
  std::string page_url;
};
inline auto json_declaration(std::type_identity<NotionPageCreated>) {
  using namespace json::decl;
  using C = NotionPageCreated;
  return record<C>("NotionPageCreated", field("page_id", &C::page_id), field("page_url", &C::page_url));
}

struct IntegrationConnectionResponse {
  std::int64_t id = 0;
  std::string provider_id;
  std::string status;
  std::optional<std::string> name;
  nlohmann::json settings = nlohmann::json::object();  // values unwrapped
};

struct NotionConnection {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> workspace_name;
  std::string status;
  bool is_active = false;
};
// The front end's form of a connection: no workspace name is null.
inline auto json_declaration(std::type_identity<NotionConnection>) {
  using namespace json::decl;
  using C = NotionConnection;
  return record<C>("NotionConnection", field("id", &C::id), field("name", &C::name),
                   field("workspace_name", &C::workspace_name), field("status", &C::status),
                   field("is_active", &C::is_active));
}

// A JSON integer in the signed 64-bit range, or a decimal text ("+"/"-",
// digits only). Fails with "invalid numeric connection id", "invalid string
// connection id" or "unsupported connection id type".
Result<std::int64_t> notion_connection_id_from_value(const nlohmann::json& value);
// An object's "value" member when it has one, else the value itself.
nlohmann::json unwrap_setting_value(const nlohmann::json& value);
std::optional<std::string> extract_notion_page_title(const nlohmann::json& page);
// Only objects of type "page" with a text id; nullopt otherwise.
std::optional<NotionPage> notion_page_from_value(const nlohmann::json& value);
// nullopt for a connection of another provider.
std::optional<NotionConnection> notion_connection_from_response(const IntegrationConnectionResponse& response);
// Active first, then by lower-cased name; stable.
void sort_notion_connections(std::vector<NotionConnection>& connections);

// Readers of the cloud's answers (the JSON reader's texts on failure).
Result<NotionExportResponse> read_notion_export_response(std::string_view body);
Result<std::vector<nlohmann::json>> read_notion_pages_response(std::string_view body);
Result<std::string> read_oauth_url_response(std::string_view body);
Result<std::vector<IntegrationConnectionResponse>> read_integration_connections(std::string_view body);

// The export's reply, and a page's reply as a value tree.
NotionPageCreated notion_export_reply(const NotionExportResponse& response);
nlohmann::ordered_json notion_page_reply(const NotionPage& page);

}  // namespace ql::notion
