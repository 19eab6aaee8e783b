/*
 * Carries the Notion calls to the Quillory cloud as coroutines that give back either a value or an
 * error text ready for display. Export, search, connect and connection listing follow one path:
 * the auth context is resolved, exchange() sends the request and turns a non-success answer into
 * text, and the body is read into typed records with parsed() labelling what cannot be read. The
 * JSON variants near the end wrap these typed calls through as_value(). Nothing about the sign-in
 * is kept between calls, so each one resolves token, workspace and environment afresh.
 */
#include "notion/notion_client.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/endpoints.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "net/reason_phrase.hpp"
#include "notion/notion_config.hpp"
#include "notion/notion_records.hpp"

namespace ql::notion {
namespace {

// Each label prefixes the failures of one call, whether they come from sending, reading, the
// status or parsing; only 401 and 403 drop it.
constexpr std::string_view kPushLabel = "Failed to push to Notion";
constexpr std::string_view kSearchLabel = "Failed to search Notion pages";
constexpr std::string_view kConnectLabel = "Failed to start Notion connect flow";
constexpr std::string_view kConnectionsLabel = "Failed to load Notion connections";

std::string status_form(std::string_view label, std::uint16_t status) {
  return fmt::format("{} ({})", label, net::status_text(status));
}

std::string detail_form(std::string_view label, std::string_view detail) { return fmt::format("{}: {}", label, detail); }

// Sends one request of the call and gives the success body; every failure
// as the call's text.
Task<Result<std::string>> exchange(const cloud::CloudServices& cloud, const NotionAuthContext& context,
                                   std::string_view label, std::string method, std::string path,
                                   std::optional<nlohmann::ordered_json> body) {
  // The path is appended as it stands, so callers pass a leading slash and any query string
  // themselves.
  net::HttpRequest request{.method = std::move(method), .url = cloud::api_base_url(context.environment) + path};
  request.headers.add("Authorization", "Bearer " + context.access_token);
  request.headers.add("x-quillory-organization-key", context.workspace_id);
  // Without a body, as in the GET calls, no Content-Type is set either.
  if (body) {
    request.headers.add("Content-Type", "application/json");
    request.body = body->dump();
  }
  auto response = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!response) co_return fail(detail_form(label, response.error().message));
  // The body is read before the status is judged because a failure's text is drawn from it. An
  // unreadable body is therefore reported as such, whatever the status was.
  auto text = co_await response->text();
  if (!text) co_return fail(fmt::format("{}: failed to read response body: {}", label, text.error().message));
  const auto status = response->status();
  // Only 200 to 299 count as success; a 304 that reaches this point is a failure like a 500.
  if (status < 200 || status > 299) co_return fail(describe_notion_failure(label, status, *text));
  co_return std::move(*text);
}

// Puts the call's label in front of a reader's error and passes a good value through unchanged.
template <class T>
Result<T> parsed(std::string_view label, Result<T> value) {
  if (!value) return fail(fmt::format("{}: failed to parse response: {}", label, value.error().message));
  return value;
}

}  // namespace

// The environment picks the base URL later on, so the one recorded with the stored tokens wins
// over the settings: a token goes back to the cloud that issued it. The token is checked before
// the workspace, so a signed-out user is told about the sign-in first.
Task<Result<NotionAuthContext>> resolve_notion_auth_context(const cloud::CloudServices& cloud) {
  NotionAuthContext context;
  if (auto stored = cloud::stored_tokens_environment(cloud.environment))
    context.environment = *stored;
  else
    context.environment = cloud::settings_environment(cloud.environment);
  auto token = co_await cloud::get_valid_access_token(cloud);
  // The reason the token call gives is dropped; every token failure reads as not being signed in.
  if (!token) co_return fail(std::string(kNotAuthenticatedWithQuillory));
  context.access_token = std::move(*token);
  auto workspace = cloud::require_selected_workspace(cloud.settings);
  if (!workspace) co_return fail(workspace.error().message());
  context.workspace_id = std::move(*workspace);
  co_return context;
}

// Tries the most specific text first: the sign-in message, then "message", then "error", then the
// raw body, with the status as the last resort. For example, a 422 with {"message": ["bad title",
// " ", "bad id"]} under kPushLabel gives "Failed to push to Notion: bad title, bad id".
std::string describe_notion_failure(std::string_view label, std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403) return std::string(kNotAuthenticatedWithQuillory);
  const auto trimmed = text::trim_white_space(body);
  if (trimmed.empty()) return status_form(label, status);
  auto value = json::parse(trimmed);
  // A body that is not JSON, such as a plain text error, is shown trimmed but otherwise whole.
  if (!value) return detail_form(label, trimmed);
  if (value->is_object()) {
    if (auto it = value->find("message"); it != value->end()) {
      if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        return text.empty() ? status_form(label, status) : detail_form(label, text);
      }
      if (it->is_array()) {
        std::string joined;
        for (const auto& element : *it) {
          // Elements that are not strings, or are blank, are skipped, so no stray separators
          // appear in the joined text.
          if (!element.is_string()) continue;
          const auto piece = text::trim_white_space(element.get_ref<const std::string&>());
          if (piece.empty()) continue;
          if (!joined.empty()) joined += ", ";
          joined += piece;
        }
        return joined.empty() ? status_form(label, status) : detail_form(label, joined);
      }
      // A "message" of another type, null included, still ends the search: "error" is consulted
      // only when the "message" key is absent.
      return status_form(label, status);
    }
    if (auto it = value->find("error"); it != value->end() && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      return text.empty() ? status_form(label, status) : detail_form(label, text);
    }
  }
  // Reached by JSON that is not an object, or an object with no "message" and no string "error".
  return detail_form(label, trimmed);
}

Task<Result<NotionPageCreated>> export_notion_page(const cloud::CloudServices& cloud, CreateNotionPage request) {
  auto context = co_await resolve_notion_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  // An unusable page id ends the call here, before any request is sent.
  auto parent = normalize_notion_page_id(request.parent_page_id);
  if (!parent) co_return std::unexpected(parent.error());
  nlohmann::ordered_json body;
  // The trimmed title is copied within this expression, while the temporary string made by
  // value_or is still alive.
  body["title"] = std::string(text::trim_white_space(request.title.value_or("Untitled Document")));
  body["markdown"] = std::string(text::trim_white_space(request.markdown));
  body["parent_page_id"] = *parent;
  // Without a connection the key is left out altogether rather than sent as null.
  if (request.connection_id) body["connection_id"] = *request.connection_id;
  auto text = co_await exchange(cloud, *context, kPushLabel, "POST", "/v3/rpc/notion/export-markdown-to-page", body);
  if (!text) co_return std::unexpected(text.error());
  auto response = parsed(kPushLabel, read_notion_export_response(*text));
  if (!response) co_return std::unexpected(response.error());
  co_return notion_export_reply(*response);
}

Task<Result<std::vector<NotionPage>>> find_notion_pages(const cloud::CloudServices& cloud, std::string query,
                                                        std::optional<std::int64_t> connection_id) {
  auto context = co_await resolve_notion_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  nlohmann::ordered_json body;
  body["query"] = std::string(text::trim_white_space(query));
  if (connection_id) body["connection_id"] = *connection_id;
  auto text = co_await exchange(cloud, *context, kSearchLabel, "POST", "/v3/rpc/notion/search-parent-pages", body);
  if (!text) co_return std::unexpected(text.error());
  auto pages = parsed(kSearchLabel, read_notion_pages_response(*text));
  if (!pages) co_return std::unexpected(pages.error());
  std::vector<NotionPage> reply;
  // Entries that yield no page are skipped and the others keep their order, so one odd entry does
  // not fail the search.
  for (const auto& value : *pages)
    if (auto page = notion_page_from_value(value)) reply.push_back(std::move(*page));
  co_return reply;
}

Task<Result<std::string>> fetch_notion_oauth_url(const cloud::CloudServices& cloud) {
  auto context = co_await resolve_notion_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  auto text = co_await exchange(cloud, *context, kConnectLabel, "GET",
                                "/v3/rest/integration-providers/oauth2-url?id=notion", std::nullopt);
  if (!text) co_return std::unexpected(text.error());
  auto url = parsed(kConnectLabel, read_oauth_url_response(*text));
  if (!url) co_return std::unexpected(url.error());
  co_return std::move(*url);
}

Task<Result<std::vector<NotionConnection>>> fetch_notion_connections(const cloud::CloudServices& cloud) {
  auto context = co_await resolve_notion_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  auto text =
      co_await exchange(cloud, *context, kConnectionsLabel, "GET", "/v3/rest/integration-connections", std::nullopt);
  if (!text) co_return std::unexpected(text.error());
  auto responses = parsed(kConnectionsLabel, read_integration_connections(*text));
  if (!responses) co_return std::unexpected(responses.error());
  std::vector<NotionConnection> connections;
  // Drops the entries that give no Notion connection; sorting comes after, on the kept ones alone.
  for (const auto& response : *responses)
    if (auto connection = notion_connection_from_response(response)) connections.push_back(std::move(*connection));
  sort_notion_connections(connections);
  co_return connections;
}

namespace {

// Goes through text: json::write() applies the type's declared field names and order, and parsing
// that text gives the matching tree. An error is moved on unchanged.
template <class T>
Result<nlohmann::ordered_json> as_value(Result<T> reply) {
  if (!reply) return std::unexpected(std::move(reply).error());
  return nlohmann::ordered_json::parse(json::write(*reply));
}

}  // namespace

Task<Result<nlohmann::ordered_json>> create_notion_page(const cloud::CloudServices& cloud, CreateNotionPage request) {
  co_return as_value(co_await export_notion_page(cloud, std::move(request)));
}

Task<Result<nlohmann::ordered_json>> search_notion_pages(const cloud::CloudServices& cloud, std::string query,
                                                         std::optional<std::int64_t> connection_id) {
  co_return as_value(co_await find_notion_pages(cloud, std::move(query), connection_id));
}

Task<Result<nlohmann::ordered_json>> get_notion_oauth_url(const cloud::CloudServices& cloud) {
  co_return as_value(co_await fetch_notion_oauth_url(cloud));
}

Task<Result<nlohmann::ordered_json>> list_notion_connections(const cloud::CloudServices& cloud) {
  co_return as_value(co_await fetch_notion_connections(cloud));
}

// The static base is set once, even if threads race on the first call, and before the second clock
// reading, so the difference is never negative and the cast is sound. The steady clock ignores
// changes of the wall clock; values compare only within one process.
std::uint64_t monotonic_millis() {
  static const auto base = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base).count());
}

}  // namespace ql::notion
