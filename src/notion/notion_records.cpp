/*
 * Turns the cloud's JSON answers into plain records in two steps: a private wire struct receives
 * the body from the JSON reader, then the public record is filled from it, with connection ids
 * converted and settings unwrapped. Raw page objects and connections pass through further
 * functions that pick out single members and fall back to defaults. A failed read or conversion
 * ends the whole call through QL_TRY, while the picking functions answer nullopt for a value they
 * do not accept. No state is kept between calls.
 */
#include "notion/notion_records.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/text.hpp"
#include "json/codec.hpp"

namespace ql::notion {
namespace {

struct ExportWire {
  std::string notion_page_id;
  std::string notion_page_url;
};
struct PagesWire {
  std::vector<nlohmann::json> pages;
};
struct OAuthUrlWire {
  std::string url;
};
// The id stays raw JSON because it may arrive as a number or as decimal text;
// notion_connection_id_from_value settles which. The settings stay raw until their shape is
// checked.
struct ConnectionWire {
  nlohmann::json id;
  std::string provider_id;
  std::string status;
  std::optional<std::string> name;
  nlohmann::json settings = nlohmann::json::object();
};

inline auto json_declaration(std::type_identity<ExportWire>) {
  using namespace ql::json::decl;
  return record<ExportWire>("NotionExportResponse", field("notionPageId", &ExportWire::notion_page_id),
                            field("notionPageUrl", &ExportWire::notion_page_url));
}
inline auto json_declaration(std::type_identity<PagesWire>) {
  using namespace ql::json::decl;
  return record<PagesWire>("NotionPagesResponse", field("pages", &PagesWire::pages, defaulted));
}
inline auto json_declaration(std::type_identity<OAuthUrlWire>) {
  using namespace ql::json::decl;
  return record<OAuthUrlWire>("OAuthUrlResponse", field("url", &OAuthUrlWire::url));
}
inline auto json_declaration(std::type_identity<ConnectionWire>) {
  using namespace ql::json::decl;
  using W = ConnectionWire;
  return record<W>("IntegrationConnectionResponse", field("id", &W::id),
                   field("provider_id", &W::provider_id, alias("providerId")), field("status", &W::status),
                   field("name", &W::name), field("settings", &W::settings, defaulted));
}

// Null for a non-object as well as for a missing key, so callers can probe any JSON value without
// a type check. A member holding JSON null still gives a non-null pointer. The pointer leads into
// `value` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json& value, std::string_view key) {
  auto* m = member(value, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

// Elements without a text "plain_text" add nothing, and no separator is put in: "Road" and "map"
// give "Roadmap".
std::string concatenate_rich_text(const nlohmann::json& array) {
  std::string out;
  for (const auto& element : array)
    if (auto text = text_member(element, "plain_text")) out += *text;
  return out;
}

}  // namespace

Result<std::int64_t> notion_connection_id_from_value(const nlohmann::json& value) {
  // is_number_integer() is also true for unsigned values, so those are excluded here and reach the
  // range check below; 9223372036854775808 would otherwise turn negative.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    return fail("invalid numeric connection id");
  }
  // Only floating-point numbers get this far, so 7.0 is refused although its value is whole.
  if (value.is_number()) return fail("invalid numeric connection id");
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    // std::from_chars takes a leading minus but no plus, so the plus is removed first: "+42" is
    // read as "42".
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t out = 0;
    const bool digits = !text.empty() && std::all_of(text.begin() + (text.starts_with('-') ? 1 : 0), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    // A lone "-" passes the digit test, because nothing is left after the sign to check, and needs
    // its own refusal.
    if (!digits || text == "-") return fail("invalid string connection id");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The text is all digits by now, so this catches values outside the signed 64-bit range, such
    // as "9223372036854775808".
    if (ec != std::errc() || end != text.data() + text.size()) return fail("invalid string connection id");
    return out;
  }
  return fail("unsupported connection id type");
}

// Takes off one layer only: {"value": "Acme"} becomes "Acme", a bare "Acme" stays as it is, and
// {"value": null} becomes null.
nlohmann::json unwrap_setting_value(const nlohmann::json& value) {
  if (auto* inner = member(value, "value")) return *inner;
  return value;
}

// The title property is found by its type, since its name can be anything. A blank one lets the
// search go on, at last to the page's own top-level "title" array; the text found is returned
// untrimmed.
std::optional<std::string> extract_notion_page_title(const nlohmann::json& page) {
  if (auto* properties = member(page, "properties"); properties && properties->is_object()) {
    // nlohmann::json keeps object members in ascending byte order.
    for (const auto& [name, property] : properties->items()) {
      auto type = text_member(property, "type");
      if (!type || *type != "title") continue;
      auto* title = member(property, "title");
      if (!title || !title->is_array()) return std::nullopt;
      auto text = concatenate_rich_text(*title);
      if (!text::is_blank(text)) return text;
    }
  }
  if (auto* title = member(page, "title"); title && title->is_array()) {
    auto text = concatenate_rich_text(*title);
    if (!text::is_blank(text)) return text;
  }
  return std::nullopt;
}

std::optional<NotionPage> notion_page_from_value(const nlohmann::json& value) {
  // A missing or non-text "object" gives nullopt, which differs from "page", so it is refused like
  // any other type.
  if (text_member(value, "object") != std::optional<std::string>("page")) return std::nullopt;
  auto id = text_member(value, "id");
  if (!id) return std::nullopt;
  NotionPage page;
  page.id = std::move(*id);
  page.title = extract_notion_page_title(value).value_or("Untitled");
  page.url = text_member(value, "url");
  // An icon that is null or has no "emoji" text leaves the field empty.
  if (auto* icon = member(value, "icon")) page.icon_emoji = text_member(*icon, "emoji");
  page.last_edited_time = text_member(value, "last_edited_time");
  return page;
}

// The name is the connection's own, trimmed, else the workspace name, else "Notion": a name of two
// spaces with workspace "Acme" gives "Acme".
std::optional<NotionConnection> notion_connection_from_response(const IntegrationConnectionResponse& response) {
  if (response.provider_id != "notion") return std::nullopt;
  NotionConnection connection;
  connection.id = response.id;
  // Relies on settings already unwrapped by read_integration_connections; a value still wrapped in
  // an object is not a string and would be ignored.
  if (auto* workspace = member(response.settings, "workspaceName"); workspace && workspace->is_string())
    connection.workspace_name = workspace->get<std::string>();
  if (response.name && !text::is_blank(*response.name))
    connection.name = std::string(text::trim_white_space(*response.name));
  else
    connection.name = connection.workspace_name.value_or("Notion");
  connection.status = response.status;
  connection.is_active = response.status == "active" || response.status == "syncing";
  return connection;
}

void sort_notion_connections(std::vector<NotionConnection>& connections) {
  std::stable_sort(connections.begin(), connections.end(), [](const NotionConnection& a, const NotionConnection& b) {
    // When the flags differ, `a` goes first exactly if it is the active one. Active "beta",
    // inactive "Alpha" and active "Acme" end up as "Acme", "beta", "Alpha".
    if (a.is_active != b.is_active) return a.is_active;
    return text::unicode_lower(a.name) < text::unicode_lower(b.name);
  });
}

Result<NotionExportResponse> read_notion_export_response(std::string_view body) {
  auto wire = QL_TRY(json::read<ExportWire>(body));
  return NotionExportResponse{std::move(wire.notion_page_id), std::move(wire.notion_page_url)};
}

Result<std::vector<nlohmann::json>> read_notion_pages_response(std::string_view body) {
  return QL_TRY(json::read<PagesWire>(body)).pages;
}

Result<std::string> read_oauth_url_response(std::string_view body) { return QL_TRY(json::read<OAuthUrlWire>(body)).url; }

Result<std::vector<IntegrationConnectionResponse>> read_integration_connections(std::string_view body) {
  auto wires = QL_TRY(json::read<std::vector<ConnectionWire>>(body));
  std::vector<IntegrationConnectionResponse> out;
  out.reserve(wires.size());
  for (auto& wire : wires) {
    IntegrationConnectionResponse response;
    // One unusable id fails the whole list, even when it belongs to another provider, because the
    // filter on "notion" runs only later, in notion_connection_from_response.
    response.id = QL_TRY(notion_connection_id_from_value(wire.id));
    // Needed before the loop: items() also walks arrays, giving their indexes as keys, so a list
    // would pass as settings named "0", "1" and so on.
    if (!wire.settings.is_object()) return fail("invalid type: settings must be a map");
    for (const auto& [key, value] : wire.settings.items()) response.settings[key] = unwrap_setting_value(value);
    response.provider_id = std::move(wire.provider_id);
    response.status = std::move(wire.status);
    response.name = std::move(wire.name);
    out.push_back(std::move(response));
  }
  return out;
}

NotionPageCreated notion_export_reply(const NotionExportResponse& response) {
  return {response.notion_page_id, response.notion_page_url};
}

nlohmann::ordered_json notion_page_reply(const NotionPage& page) {
  // Goes through text so that the declaration of NotionPage stays the one place that names the
  // keys; ordered_json then keeps them in the order of the text instead of sorting them.
  return nlohmann::ordered_json::parse(json::write(page));
}

}  // namespace ql::notion
