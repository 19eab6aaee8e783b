/*
 * Serves stateful HTTP routes on a fake cloud and keeps in memory what clients change. The
 * constructor binds handlers to routes; a handler that touches state takes mutex_, reads or edits
 * the shared maps and lists, and serialises its answer before the lock is released. Template
 * snapshots are kept per workspace and guarded by a revision that moves on with every accepted PUT
 * or DELETE, bindings are kept per Collection, and connections and workflows are single lists. The
 * public setters and getters work on the same state under the same mutex, so a test can prepare or
 * inspect it between requests.
 */
#include "support/net/fake_cloud_templates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "support/net/fake_cloud.hpp"

namespace ql::test {
namespace {

using nlohmann::json;

// Handlers cut these prefixes off request.path by length alone, without comparing the text. They
// must therefore match the full path of the routes registered below, or the ids would start at the
// wrong character.
constexpr std::string_view kTemplatesPrefix = "/v3/rest/recorder/summary-templates/";
constexpr std::string_view kCollectionsPrefix = "/v3/rest/recorder/collections/";

FakeReply answer(std::uint16_t status, const json& body) { return FakeReply::json(status, body.dump()); }
FakeReply message(std::uint16_t status, std::string text) { return answer(status, json{{"message", std::move(text)}}); }

// The returned text is the key of snapshots_. A request without the header gets an empty key, and
// so shares one snapshot with other such requests.
std::string workspace_of(const net::ServerRequest& request) {
  auto key = request.headers.get("x-quillory-organization-key");
  return key ? std::string(*key) : std::string();
}

// Keeps empty parts, so "c1/integrations/" gives three parts and does not pass for the two-part
// path. The result has at least one element, even for empty text.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The "<=" lets a trailing slash yield its last empty part: for "c1/" the second round starts at
  // 3, the size, and adds it; start then becomes 4 and the loop ends.
  while (start <= text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The value of `key` in a form-encoded query ("+" and %XX decoded).
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // The query is shortened before the pair is examined, so the "continue" below cannot loop on
    // the same pair. The first pair with the key wins.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    std::string out;
    for (std::size_t i = eq + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        out += ' ';
      } else if (pair[i] == '%' && i + 2 < pair.size()) {
        // Both hex digits must lie inside the pair, otherwise the "%" is kept as it is. "page%2D2"
        // gives 0x2D, a "-", and the skip of two plus the loop's own step lands on the final "2".
        out += static_cast<char>(std::stoi(std::string(pair.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += pair[i];
      }
    }
    return out;
  }
  return std::nullopt;
}

// "r1" becomes "r2" and "r9" becomes "r10". Text that does not start with "r", or is just "r",
// counts as number 0 and gives "r1".
std::string next_revision(const std::string& revision) {
  std::uint64_t number = 0;
  if (revision.size() > 1 && revision[0] == 'r') number = std::stoull(revision.substr(1));
  return fmt::format("r{}", number + 1);
}

// The conflict answer carries "message" as an array of two texts, unlike message(), which sends a
// single string. The snapshot's revision must be a string here, since get throws on another type.
FakeReply changed(const json& snapshot, const std::string& sent) {
  return answer(409, json{{"message",
                           {fmt::format("Revision {} is out of date", sent),
                            fmt::format("the current revision is {}", snapshot["revision"].get<std::string>())}}});
}

// The pointer leads into the templates array itself, so it is good only until an element is added
// or erased. A snapshot without "templates" gains a null entry here, which iterates as empty and
// turns into an array at the first push_back.
json* template_with_id(json& snapshot, const std::string& id) {
  for (auto& t : snapshot["templates"])
    if (t.value("id", "") == id) return &t;
  return nullptr;
}

}  // namespace

// Built anew on each call, so workspaces do not share templates. The revision has the "r" and
// number form that next_revision() counts on, and "activeTemplateId" names a template in the list.
json FakeWorkspaceTemplates::starting_snapshot() {
  return json::parse(R"({
    "templates": [
      {"id": "preset-meeting-notes", "name": "Meeting notes", "type": "sections", "instructions": null,
       "sections": [
         {"id": "decisions", "name": "Decisions", "icon": "check", "citationMode": "cited",
          "contentType": "bullets", "description": "What the meeting decided"},
         {"id": "actions", "name": "Action items", "icon": "checkbox", "citationMode": "optional",
          "contentType": "bullets", "description": null}],
       "isPreset": true},
      {"id": "weekly-sync", "name": "Weekly sync", "type": "free-form",
       "instructions": "Open with the week's three most important outcomes, then list the risks.",
       "sections": null, "isPreset": false, "createdAt": "2026-01-05T09:00:00Z", "updatedAt": "2026-01-05T09:00:00Z"}
    ],
    "activeTemplateId": "weekly-sync", "mode": "auto", "fixedTemplateId": null, "canManage": true,
    "revision": "r1"
  })");
}

// The caller must hold mutex_, as this takes no lock itself. The starting snapshot is stored on
// first use, so later edits have something to build on. The reference stays valid when other
// workspaces are added, because map nodes do not move.
json& FakeWorkspaceTemplates::workspace_snapshot(const std::string& workspace) {
  auto it = snapshots_.find(workspace);
  if (it == snapshots_.end()) it = snapshots_.emplace(workspace, starting_snapshot()).first;
  return it->second;
}

// Returns a copy, so the caller can read it after the lock is gone. Asking for an unknown
// workspace also creates its starting snapshot.
json FakeWorkspaceTemplates::snapshot(const std::string& workspace) {
  std::lock_guard lock(mutex_);
  return workspace_snapshot(workspace);
}

// Nothing is merged or checked. The PUT and DELETE handlers need a string "revision" in what is
// stored here, because they pass it to next_revision() or changed().
void FakeWorkspaceTemplates::set_snapshot(const std::string& workspace, json snapshot) {
  std::lock_guard lock(mutex_);
  snapshots_[workspace] = std::move(snapshot);
}

// Should be an array: the Notion connect page searches this value and appends to it.
void FakeWorkspaceTemplates::set_connections(json connections) {
  std::lock_guard lock(mutex_);
  connections_ = std::move(connections);
}

// Takes effect from the next request on. Bindings made before the refusal stay stored and
// bindings() still returns them.
void FakeWorkspaceTemplates::refuse_collection(std::string id) {
  std::lock_guard lock(mutex_);
  refused_.insert(std::move(id));
}

// Looks up with find rather than [], so asking about an unused Collection does not add an entry
// for it.
json FakeWorkspaceTemplates::bindings(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = bindings_.find(id);
  return it == bindings_.end() ? json::array() : it->second;
}

// The handlers capture this, and some also capture the cloud by reference, so both have to exist
// for as long as requests can arrive.
FakeWorkspaceTemplates::FakeWorkspaceTemplates(FakeCloud& cloud) {
  // ---- summary templates ----
  cloud.on_rest("GET", "recorder/summary-templates", [this](const net::ServerRequest& request) {
    std::lock_guard lock(mutex_);
    // The snapshot is dumped to text while the lock is held, so a later edit cannot alter a reply
    // already built.
    return answer(200, workspace_snapshot(workspace_of(request)));
  });
  cloud.on_rest("PUT", "recorder/summary-templates/*", [this](const net::ServerRequest& request) {
    const std::string id(std::string_view(request.path).substr(kTemplatesPrefix.size()));
    // With exceptions turned off, malformed JSON gives a discarded value; is_object() is false for
    // it, so it ends in the 400 below. Parsing needs no shared state and is done before the lock.
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("template") || !body["template"].is_object() ||
        !body.contains("revision") || !body["revision"].is_string())
      return message(400, "A template and a revision are required");
    std::lock_guard lock(mutex_);
    auto& snapshot = workspace_snapshot(workspace_of(request));
    // The revision is compared before the template is looked up, so a stale edit of a preset
    // answers 409 and not 403.
    if (body["revision"] != snapshot["revision"]) return changed(snapshot, body["revision"].get<std::string>());
    auto& sent = body["template"];
    // An unknown id is not an error: the sent template is appended, which is how new ones are
    // created. The template is stored whole as sent, so fields the client leaves out are gone.
    if (json* existing = template_with_id(snapshot, id)) {
      if (existing->value("isPreset", false)) return message(403, "Preset templates cannot be edited");
      *existing = sent;
    } else {
      snapshot["templates"].push_back(sent);
    }
    // Reached only after the list has changed. A refused edit leaves the revision alone, and a
    // client can retry with the one it holds.
    snapshot["revision"] = next_revision(snapshot["revision"].get<std::string>());
    return answer(200, snapshot);
  });
  cloud.on_rest("DELETE", "recorder/summary-templates/*", [this](const net::ServerRequest& request) {
    const std::string id(std::string_view(request.path).substr(kTemplatesPrefix.size()));
    const auto revision = query_value(request.query, "revision").value_or("");
    std::lock_guard lock(mutex_);
    auto& snapshot = workspace_snapshot(workspace_of(request));
    // The query text is wrapped as json so that both sides compare by type and value. This check
    // comes first, so a stale request for an unknown id gets 409 rather than 404.
    if (json(revision) != snapshot["revision"]) return changed(snapshot, revision);
    json* existing = template_with_id(snapshot, id);
    if (!existing) return message(404, "No such template");
    if (existing->value("isPreset", false)) return message(403, "Preset templates cannot be deleted");
    auto& list = snapshot["templates"];
    // The array's elements lie next to each other, so the pointer difference is the index:
    // "weekly-sync" in the starting snapshot is at 1. The pointer must not be used after the
    // erase.
    list.erase(list.begin() + (existing - &list[0]));
    // Otherwise the snapshot would go on naming a template that is no longer in the list.
    if (snapshot["activeTemplateId"] == id) snapshot["activeTemplateId"] = nullptr;
    snapshot["revision"] = next_revision(snapshot["revision"].get<std::string>());
    return answer(200, snapshot);
  });

  // ---- Collection integrations ----
  const auto collections = [this](const net::ServerRequest& request) {
    // For ".../collections/c1/integrations/slack-channel/destinations" the parts are "c1",
    // "integrations", "slack-channel" and "destinations". The third part is a recipe key for GET
    // and a binding id for PATCH.
    const auto parts = split(std::string_view(request.path).substr(kCollectionsPrefix.size()));
    if (parts.size() < 2 || parts[1] != "integrations") return message(404, "Not found");
    const std::string& collection = parts[0];
    std::lock_guard lock(mutex_);
    // Checked before the method is looked at, so a refusal covers reading as well as changing.
    if (refused_.contains(collection))
      return answer(403, json{{"message", "Only the Collection's managers can change its integrations"},
                              {"code", "collection_manage_required"},
                              {"editPath", fmt::format("/collections/{}/settings/integrations", collection)}});
    // try_emplace adds an empty list only if the Collection has none, so existing bindings
    // survive. The reference is to the stored list, and the edits below reach it directly.
    auto& bindings = bindings_.try_emplace(collection, json::array()).first->second;
    if (request.method == "GET" && parts.size() == 2)
      return answer(200, json{{"canManage", true},
                              {"recipes", {{{"key", "slack-channel"},
                                            {"name", "Post to a Slack channel"},
                                            {"displayName", "Slack"},
                                            {"provider", "slack"},
                                            {"description", "Post every new recording to a channel."},
                                            {"destinationKind", "slack-channel"},
                                            {"status", "connected"}}}},
                              {"bindings", bindings}});
    if (request.method == "GET" && parts.size() == 4 && parts[3] == "destinations") {
      // Two pages let a client's paging be exercised: without a cursor it gets C1 and "page-2",
      // with that cursor C2 and a null nextCursor. Any other cursor gets the first page again.
      const bool second = query_value(request.query, "cursor") == std::optional<std::string>("page-2");
      json destinations = second ? json::array({{{"id", "C2"}, {"label", "#recordings"}, {"teamId", "T1"}}})
                                 : json::array({{{"id", "C1"}, {"label", "#general"}, {"teamId", "T1"}}});
      return answer(200, json{{"recipeKey", parts[2]},
                              {"destinations", std::move(destinations)},
                              {"nextCursor", second ? json(nullptr) : json("page-2")}});
    }
    if (request.method == "POST" && parts.size() == 2) {
      auto body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("idempotencyKey")) return message(400, "An idempotency key is required");
      // The key is stored as JSON text, so any JSON type can serve as one, and the number 1 stays
      // apart from the string "1".
      const auto key = body["idempotencyKey"].dump();
      // A repeated key returns the binding as it stands now, with 200 instead of 201; the rest of
      // the new body is ignored. If it was disabled meanwhile, the answer says "disabled".
      if (auto seen = idempotency_.find(key); seen != idempotency_.end())
        for (const auto& binding : bindings)
          if (binding["bindingId"] == seen->second) return answer(200, binding);
      json binding{{"bindingId", fmt::format("binding-{}", next_binding_++)},
                   {"recipeKey", body.value("recipeKey", "")},
                   {"destination", body.value("destination", json::object())},
                   {"state", "enabled"}};
      idempotency_[key] = binding["bindingId"].get<std::string>();
      bindings.push_back(binding);
      return answer(201, binding);
    }
    // The request body is not read: a PATCH can only disable a binding, and repeating it changes
    // nothing more.
    if (request.method == "PATCH" && parts.size() == 3) {
      for (auto& binding : bindings)
        if (binding["bindingId"] == parts[2]) {
          binding["state"] = "disabled";
          return answer(200, binding);
        }
      return message(404, "No such integration");
    }
    return message(404, "Not found");
  };
  // One handler serves the three methods and tells them apart itself, so the refusal check and the
  // path parsing are shared.
  for (const char* method : {"GET", "POST", "PATCH"}) cloud.on_rest(method, "recorder/collections/*", collections);

  // ---- workflows and connections ----
  cloud.on_rest("GET", "integration-connections", [this](const net::ServerRequest&) {
    std::lock_guard lock(mutex_);
    return answer(200, connections_);
  });
  cloud.on_rest("GET", "workflows/capabilities", FakeReply::json(200, R"({"triggers":["recording.completed"],"actions":["slack.post","notion.page"]})"));
  // Workflows are not split by workspace: the request is not looked at, and every caller sees the
  // same list.
  cloud.on_rest("GET", "workflows", [this](const net::ServerRequest&) {
    std::lock_guard lock(mutex_);
    return answer(200, json{{"workflows", workflows_}});
  });
  cloud.on_rest("POST", "workflows", [this](const net::ServerRequest& request) {
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object()) return message(422, "A workflow definition must be an object");
    std::lock_guard lock(mutex_);
    // Overwrites any id the client sent. The first workflow gets 1, stored as a number, and the
    // PATCH route relies on that form.
    body["id"] = next_workflow_++;
    body["isEnabled"] = true;
    workflows_.push_back(body);
    return answer(201, body);
  });
  cloud.on_rest("PATCH", "workflows/*", [this](const net::ServerRequest& request) {
    const std::string id(std::string_view(request.path).substr(std::string_view("/v3/rest/workflows/").size()));
    std::lock_guard lock(mutex_);
    // The path holds text and the stored id is a number, so the number is dumped for comparison: 1
    // becomes "1". A path such as "workflows/1x" matches nothing and ends in 404, with no number
    // parsing that could fail.
    for (auto& workflow : workflows_)
      if (workflow["id"].dump() == id) {
        workflow["isEnabled"] = false;
        return answer(200, workflow);
      }
    return message(404, "No such workflow");
  });
  cloud.on_rest("GET", "workflow-integrations/slack/resources/channel",
                FakeReply::json(200, R"({"channels":[{"id":"C1","name":"general"},{"id":"C2","name":"recordings"}]})"));
  serve_notion(cloud);
  // Registered on the server with its full path, so the handler checks the token itself.
  cloud.server().on("POST", "/v3/rpc/notion/search", [&cloud](const net::ServerRequest& request) {
    if (!cloud.token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
    auto body = json::parse(request.body, nullptr, false);
    const std::string query = body.is_object() ? body.value("query", "") : "";
    json pages = json::array();
    // The match is case-sensitive, and ids count the hits, not the titles: "notes" gives "Meeting
    // notes" as page-1 and "Weekly sync notes" as page-2, though it is third in the list.
    for (const auto* title : {"Meeting notes", "Team wiki", "Weekly sync notes"})
      if (std::string_view(title).find(query) != std::string_view::npos)
        pages.push_back({{"id", fmt::format("page-{}", pages.size() + 1)}, {"title", title}});
    return answer(200, json{{"pages", std::move(pages)}});
  });
}

// Notion as the export reaches it: the connect address, the page that a
// person's browser opens there (it connects Notion to the workspace, so the
// connection list then holds it), the parent-page search and the export.
void FakeWorkspaceTemplates::serve_notion(FakeCloud& cloud) {
  cloud.on_rest("GET", "integration-providers/oauth2-url", [&cloud](const net::ServerRequest& request) {
    if (query_value(request.query, "id") != "notion") return message(404, "No such integration provider");
    return answer(200, json{{"url", cloud.base_url() + "/__fake/notion/connect"}});
  });
  // No token is asked for, because a browser opens this address by itself.
  cloud.server().on("GET", "/__fake/notion/connect", [this](const net::ServerRequest&) {
    std::lock_guard lock(mutex_);
    // Only an active Notion entry counts, so reloading the page adds no second one. An inactive
    // entry is left as it is and an active one is added after it.
    const bool connected = std::any_of(connections_.begin(), connections_.end(), [](const json& c) {
      return c.value("provider_id", "") == "notion" && c.value("status", "") == "active";
    });
    if (!connected)
      connections_.push_back({{"id", static_cast<std::int64_t>(connections_.size()) + 1},
                              {"provider_id", "notion"},
                              {"status", "active"},
                              {"name", nullptr},
                              {"settings", {{"workspaceName", "Analytical Engines wiki"}}}});
    FakeReply page = FakeReply::text(200, "<!doctype html><title>Notion connected</title>"
                                          "<p>Notion is connected to your Quillory workspace. You can close this page.</p>");
    // Assigned whole, not added to, so that the HTML type is the only Content-Type the browser
    // sees.
    page.headers = net::Headers{{"Content-Type", "text/html; charset=utf-8"}};
    return page;
  });
  // The number fills the last place of the id, so it must stay a single digit for the id to keep
  // its UUID shape.
  const auto notion_page = [](std::size_t n, const char* title) {
    return json{{"object", "page"},
                {"id", fmt::format("0f5e8d2a-0000-4000-8000-00000000000{}", n)},
                {"url", fmt::format("https://www.notion.so/page-{}", n)},
                {"icon", {{"emoji", "\xF0\x9F\x93\x9D"}}},
                {"last_edited_time", "2026-12-01T09:00:00.000Z"},
                {"properties", {{"title", {{"type", "title"}, {"title", {{{"plain_text", title}}}}}}}}};
  };
  cloud.server().on("POST", "/v3/rpc/notion/search-parent-pages", [&cloud, notion_page](const net::ServerRequest& request) {
    if (!cloud.token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
    auto body = json::parse(request.body, nullptr, false);
    const std::string query = body.is_object() ? body.value("query", "") : "";
    json pages = json::array();
    std::size_t n = 0;
    for (const auto* title : {"Meeting notes", "Team wiki", "Weekly sync notes"}) {
      // Counted before the filter, so a page keeps its id whatever the query: "Weekly sync notes"
      // is 3 here even when it is the only hit.
      ++n;
      if (std::string_view(title).find(query) != std::string_view::npos) pages.push_back(notion_page(n, title));
    }
    return answer(200, json{{"pages", std::move(pages)}});
  });
  cloud.server().on("POST", "/v3/rpc/notion/export-markdown-to-page", [&cloud](const net::ServerRequest& request) {
    if (!cloud.token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("parent_page_id") || !body["parent_page_id"].is_string())
      return message(400, "A parent page is required");
    // Atomic because this handler does not take mutex_. Being static, it is shared by every fake
    // cloud in the process, so ids do not start again with a new one.
    static std::atomic<std::uint64_t> exported{0};
    const auto id = fmt::format("7a41c0de-0000-4000-8000-{:012}", ++exported);
    // The exported text is neither checked nor kept; only the new page's id and address go back.
    return answer(200, json{{"notionPageId", id}, {"notionPageUrl", "https://www.notion.so/" + id}});
  });
}

}  // namespace ql::test
