/*
 * Runs a Collection's integration commands and the workspace's workflow operations as HTTP
 * exchanges. The commands that name a Collection check their ids first, then resolve the
 * workspace; a signed-out or failed outcome ends the command there. Otherwise a request is built
 * and handed to one shared exchange step, which sends it and sorts the reply by status into data,
 * a refusal or an error. The commands share no state: what they need travels in the request and
 * the resolved context.
 */
#include "workspace/collection_integrations.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "auth/workspace_context.hpp"
#include "core/random_uuid.hpp"
#include "core/text.hpp"
#include "json/outside.hpp"
#include "json/uuid.hpp"
#include "net/form_query.hpp"
#include "workspace/workspace_rest.hpp"

// The header has a matching extern line for both records, so a record added there needs its
// instantiation here as well.
QL_JSON_INSTANTIATE_RECORD(ql::workspace::IntegrationRefusal);
QL_JSON_INSTANTIATE_RECORD(ql::workspace::IntegrationRequestResult);

namespace ql::workspace {
namespace {

using Value = nlohmann::json;

// These labels are spliced in after "could not" and "refused to", so they must stay bare verb
// phrases without a capital or a full stop.
constexpr std::string_view kListLabel = "load this Collection's integrations";
constexpr std::string_view kDestinationsLabel = "load delivery destinations";
constexpr std::string_view kTurnOnLabel = "turn this integration on";
constexpr std::string_view kTurnOffLabel = "turn this integration off";
constexpr std::string_view kWorkflowLabel = "complete the workflow request";
constexpr std::string_view kNotionCheckLabel = "check Notion connection";

// The common start of an answer: `authenticated` is false with neither data nor refusal, which is
// already the complete signed-out answer. The initialiser is positional, so it depends on the
// order of the fields in IntegrationRequestResult.
IntegrationRequestResult result_for(const cloud::CloudWorkspaceContext& context) {
  return {false, std::string(text::trim_white_space(context.workspace_id)),
          std::string(cloud::workspace_environment(context)), std::nullopt, std::nullopt};
}

// Every segment goes into the path percent-encoded: a recipe key or binding
// id holding "/", "?" or "#" must not change which resource is asked for.
std::string collection_path(std::string_view collection_id, std::initializer_list<std::string_view> below) {
  std::string path = "recorder/collections/" + net::percent_encode_segment(collection_id) + "/integrations";
  // An empty `below` leaves the path at "/integrations", the resource that listing reads and
  // creation posts to. {recipe, "destinations"} adds two segments, {binding} one.
  for (auto segment : below) {
    path += '/';
    path += net::percent_encode_segment(segment);
  }
  return path;
}

// Callers that have no payload of their own pass a small literal object, so a request built here
// carries a JSON body in each case. Credentials are not added at this point; the signed-in context
// goes to the sending step separately.
net::HttpRequest json_request(std::string method, std::string url, const Value& body) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.add("Content-Type", "application/json");
  request.body = body.dump();
  return request;
}

// The method is left at HttpRequest's default, so the reading calls depend on what that default
// is.
net::HttpRequest get_request(std::string url) {
  net::HttpRequest request;
  request.url = std::move(url);
  return request;
}

// The reply's status decides: 2xx is data, 401 and 5xx fail, anything
// else is a refusal the command answers with.
Result<IntegrationRequestResult> read_integration_response(const WorkspaceRestReply& reply, std::string_view label,
                                                           const cloud::CloudWorkspaceContext& context) {
  // A reply was received with a signed-in context, so the flag is raised before the status is
  // looked at; a refusal therefore also says `authenticated`.
  auto result = result_for(context);
  result.authenticated = true;
  if (is_success_status(reply.status)) {
    // A success needs a body that was read and that parses as JSON. Either fault is an error and
    // not a refusal, because the server did accept the request.
    if (!reply.body) return fail(fmt::format("Quillory returned a malformed response: {}", reply.body.error().message));
    auto data = json::parse(*reply.body);
    if (!data) return fail(fmt::format("Quillory returned a malformed response: {}", data.error().message));
    result.data = std::move(*data);
    return result;
  }
  // This comes before the refusal is built, so an expired sign-in is an error and cannot reach the
  // front end as a refusal with a code or edit path.
  if (reply.status == 401) return fail("Quillory sign-in has expired. Sign in again.");
  // An unreadable body counts as empty here, which still yields a message from the label and
  // status. The refusal is built before the 5xx test because that error borrows its message: 503
  // with "Busy" while loading destinations ends in "load delivery destinations: Busy", while 404
  // with the same body is returned as a refusal.
  auto refusal = refusal_from_error_body(reply.status, body_or_empty(reply), label);
  if (reply.status >= 500 && reply.status <= 599)
    return fail(fmt::format("Quillory could not {}: {}", label, refusal.message));
  result.refusal = std::move(refusal);
  return result;
}

// Sends one request and reads its answer under `label`.
Task<Result<IntegrationRequestResult>> exchange(const cloud::CloudServices& cloud,
                                                const cloud::WorkspaceRequestContext& signed_in,
                                                const cloud::CloudWorkspaceContext& context,
                                                net::HttpRequest request, std::string_view transport_text,
                                                std::string_view label) {
  // Only a failure to get any reply is worded with `transport_text`; once there is a status,
  // `label` words the outcome. The parameters are references, so callers must await this task
  // while the context and request they passed are still alive.
  auto sent = co_await send_workspace_rest(cloud, signed_in, std::move(request));
  if (!sent) co_return fail(fmt::format("{}: {}", transport_text, sent.error().message));
  co_return read_integration_response(*sent, label, context);
}

// What resolving the workspace gave: the signed-in context, or the
// command's answer already (signed out, or a failure).
using Resolved = std::variant<cloud::WorkspaceRequestContext, Result<IntegrationRequestResult>>;

// Callers look for the Result alternative first and return it unchanged. Signed out is a
// successful Result with `authenticated` false, whereas a failed lookup is an error, so the two
// stay distinguishable to the command's caller.
Task<Resolved> resolve(const cloud::CloudServices& cloud, const cloud::CloudWorkspaceContext& context) {
  auto outcome = co_await auth::resolve_workspace_context(cloud, context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome))
    co_return Result<IntegrationRequestResult>(fail(std::move(failed->message)));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome))
    co_return Result<IntegrationRequestResult>(result_for(context));
  // With the two other outcomes dealt with, the context is what remains; std::get would throw if
  // the outcome held yet another alternative.
  co_return std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
}

// Makes absent and blank the same thing, so optional members are left out of a request instead of
// being sent empty: " ab " gives "ab", "   " gives nothing.
std::optional<std::string> trimmed_if_present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Two exchanges in sequence: the connection list decides whether the search is worth sending.
// Without a usable connection the answer is an empty page list plus what the user has to do, and
// no search goes out.
Task<Result<IntegrationRequestResult>> notion_pages(const cloud::CloudServices& cloud,
                                                    const cloud::WorkspaceRequestContext& signed_in,
                                                    const cloud::WorkflowRequest& request) {
  auto checked = co_await exchange(cloud, signed_in, request.context,
                                   get_request(cloud::workspace_rest_url(signed_in, "integration-connections")),
                                   "Could not check Notion connection", kNotionCheckLabel);
  // An error or a refusal of the first call is the command's answer. Past this line `data` is set,
  // since an exchange that succeeds without a refusal has filled it; the dereference below relies
  // on that.
  if (!checked || checked->refusal) co_return checked;
  auto requirement = notion_connection_requirement(*checked->data);
  if (!requirement) co_return std::unexpected(std::move(requirement).error());
  if (*requirement) {
    // Only the data is replaced, so the connection list itself does not reach the caller, while
    // the workspace id, environment and `authenticated` of the first answer are kept.
    checked->data = Value{{"pages", Value::array()}, {"connectionRequired", **requirement}};
    co_return checked;
  }
  // Checked only now, so a workspace lacking a connection is told to connect even when no search
  // was given.
  if (!request.payload) co_return fail("A page search is required.");
  // The search is an RPC route of the same API base.
  auto url = cloud::workspace_rest_url(signed_in, "notion/search");
  // Replaces the first "/rest/" only, six characters including both slashes:
  // ".../rest/notion/search" becomes ".../rpc/notion/search". A URL without that part is used as
  // it is.
  if (auto at = url.find("/rest/"); at != std::string::npos) url.replace(at, 6, "/rpc/");
  co_return co_await exchange(cloud, signed_in, request.context, json_request("POST", std::move(url), *request.payload),
                              "Could not complete the workflow request", kWorkflowLabel);
}

}  // namespace

// Blank text and text that is no UUID get the same message. The UUID is only parsed as a test; the
// caller's own spelling is what goes into the path.
Result<std::string> require_collection_public_id(std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  if (trimmed.empty() || !json::Uuid::parse(trimmed)) return fail("This Collection is missing its Quillory ID.");
  return std::string(trimmed);
}

Result<std::int64_t> parse_workflow_id(const std::optional<std::string>& text) {
  if (!text) return fail("A workflow ID is required.");
  const auto invalid = [] { return fail("Invalid workflow ID: expected a positive numeric ID."); };
  if (text->empty()) return invalid();
  // The digits are checked first because from_chars would accept a leading minus. "-5", "+5", " 5"
  // and "5a" all stop here.
  for (char c : *text)
    if (c < '0' || c > '9') return invalid();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Digits alone can still be out of range: 9223372036854775808 is one above the 64-bit maximum
  // and sets the error, and "0" parses but is below 1. Leading zeros are accepted, so "007" gives
  // 7.
  if (error != std::errc() || end != text->data() + text->size() || value < 1) return invalid();
  return value;
}

IntegrationRefusal refusal_from_error_body(std::uint16_t status, std::string_view body, std::string_view label) {
  IntegrationRefusal refusal;
  refusal.statusCode = status;
  const auto parsed = json::parse_outside(body);
  // Null when the body is not JSON or is JSON of another kind, such as an array; `text_member`
  // then finds nothing, and the message falls back to the raw text.
  const Value* object = parsed && parsed->is_object() ? &*parsed : nullptr;
  const auto text_member = [&](std::string_view key) -> std::optional<std::string> {
    if (!object) return std::nullopt;
    auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // A string message wins even when it is empty. A JSON object without one is shown as its raw
  // text: {"code":"x"} gives that whole text as the message and still sets the code to x.
  if (auto message = text_member("message")) {
    refusal.message = std::move(*message);
  } else if (const auto trimmed = text::trim_white_space(body); !trimmed.empty()) {
    refusal.message = std::string(trimmed);
  } else {
    refusal.message = fmt::format("Quillory refused to {} ({}).", label, status);
  }
  refusal.code = text_member("code");
  refusal.editPath = text_member("editPath");
  return refusal;
}

Result<std::optional<std::string>> notion_connection_requirement(const Value& connections) {
  if (!connections.is_array()) return fail("Could not read Notion connection status.");
  std::size_t notion = 0;
  std::size_t lapsed = 0;
  for (const auto& element : connections) {
    // Elements are decoded before their provider is looked at, so one malformed connection of a
    // different provider also makes the whole status unreadable.
    auto connection = json::from_value<cloud::IntegrationConnection>(element);
    if (!connection) return fail("Could not read Notion connection status.");
    if (connection->providerId != "notion") continue;
    ++notion;
    if (connection->status == "disabled" || connection->status == "inactive") ++lapsed;
  }
  if (notion == 0) return std::optional<std::string>("connect");
  // One connection that has not lapsed is enough: of two, one "disabled" and one with another
  // status gives 1 against 2 and counts as connected. The zero case has to be tested first, since
  // 0 equals 0 would otherwise read as "reconnect".
  if (lapsed == notion) return std::optional<std::string>("reconnect");
  return std::optional<std::string>();
}

Task<Result<IntegrationRequestResult>> list_collection_integrations(const cloud::CloudServices& cloud,
                                                                    cloud::CollectionIntegrationsRequest request) {
  // A bad id ends the command before the workspace is resolved, so it is reported whether or not
  // the user is signed in.
  const auto id = QL_CO_TRY(require_collection_public_id(request.collectionPublicId));
  auto resolved = co_await resolve(cloud, request.context);
  if (auto* answer = std::get_if<Result<IntegrationRequestResult>>(&resolved)) co_return std::move(*answer);
  // A reference into `resolved`, which lives in this coroutine's frame until the exchange has
  // finished.
  const auto& signed_in = std::get<cloud::WorkspaceRequestContext>(resolved);
  co_return co_await exchange(cloud, signed_in, request.context,
                              get_request(cloud::workspace_rest_url(signed_in, collection_path(id, {}))),
                              "Could not load this Collection's integrations", kListLabel);
}

Task<Result<IntegrationRequestResult>> list_collection_integration_destinations(
    const cloud::CloudServices& cloud, cloud::CollectionIntegrationDestinationsRequest request) {
  const auto id = QL_CO_TRY(require_collection_public_id(request.collectionPublicId));
  // The request is taken by value and stays in the coroutine's frame, so text taken from it
  // remains valid across the awaits below.
  const auto recipe = text::trim_white_space(request.recipeKey);
  if (recipe.empty()) co_return fail("A recipe is required.");
  auto resolved = co_await resolve(cloud, request.context);
  if (auto* answer = std::get_if<Result<IntegrationRequestResult>>(&resolved)) co_return std::move(*answer);
  const auto& signed_in = std::get<cloud::WorkspaceRequestContext>(resolved);
  net::FormPairs query;
  // A blank cursor is dropped like a missing one, which asks for the first page instead of sending
  // an empty "cursor".
  if (auto cursor = trimmed_if_present(request.cursor)) query.emplace_back("cursor", std::move(*cursor));
  auto url = net::with_form_query(cloud::workspace_rest_url(signed_in, collection_path(id, {recipe, "destinations"})),
                                  query);
  co_return co_await exchange(cloud, signed_in, request.context, get_request(std::move(url)),
                              "Could not load delivery destinations", kDestinationsLabel);
}

Task<Result<IntegrationRequestResult>> create_collection_integration(
    const cloud::CloudServices& cloud, cloud::CreateCollectionIntegrationRequest request) {
  const auto id = QL_CO_TRY(require_collection_public_id(request.collectionPublicId));
  const auto recipe = text::trim_white_space(request.recipeKey);
  if (recipe.empty()) co_return fail("A recipe is required.");
  // Only the destination's id is required; its label and team id are optional and are added
  // further down.
  const auto destination_id = text::trim_white_space(request.destination.id);
  if (destination_id.empty()) co_return fail("Choose where this Collection should deliver.");
  auto resolved = co_await resolve(cloud, request.context);
  if (auto* answer = std::get_if<Result<IntegrationRequestResult>>(&resolved)) co_return std::move(*answer);
  const auto& signed_in = std::get<cloud::WorkspaceRequestContext>(resolved);
  Value destination{{"id", destination_id}};
  if (auto label = trimmed_if_present(request.destination.label)) destination["label"] = std::move(*label);
  if (auto team = trimmed_if_present(request.destination.teamId)) destination["teamId"] = std::move(*team);
  // The key is made anew on each call, so it identifies this one attempt: running the command
  // again sends a different key.
  const Value body{{"recipeKey", recipe}, {"destination", std::move(destination)}, {"idempotencyKey", new_uuid_v4()}};
  co_return co_await exchange(cloud, signed_in, request.context,
                              json_request("POST", cloud::workspace_rest_url(signed_in, collection_path(id, {})), body),
                              "Could not turn this integration on", kTurnOnLabel);
}

Task<Result<IntegrationRequestResult>> disable_collection_integration(
    const cloud::CloudServices& cloud, cloud::DisableCollectionIntegrationRequest request) {
  const auto id = QL_CO_TRY(require_collection_public_id(request.collectionPublicId));
  const auto binding = text::trim_white_space(request.bindingId);
  // Checked before the path is built, because an empty segment would no longer name a single
  // binding.
  if (binding.empty()) co_return fail("This integration is missing its binding ID.");
  auto resolved = co_await resolve(cloud, request.context);
  if (auto* answer = std::get_if<Result<IntegrationRequestResult>>(&resolved)) co_return std::move(*answer);
  const auto& signed_in = std::get<cloud::WorkspaceRequestContext>(resolved);
  co_return co_await exchange(
      cloud, signed_in, request.context,
      json_request("PATCH", cloud::workspace_rest_url(signed_in, collection_path(id, {binding})),
                   Value{{"state", "disabled"}}),
      "Could not turn this integration off", kTurnOffLabel);
}

// Unlike the Collection commands, this one resolves the workspace before it checks its arguments,
// so a signed-out caller gets the signed-out answer even when a payload or workflow id is missing.
Task<Result<IntegrationRequestResult>> execute_workflow_request(const cloud::CloudServices& cloud,
                                                                cloud::WorkflowRequest request) {
  auto resolved = co_await resolve(cloud, request.context);
  if (auto* answer = std::get_if<Result<IntegrationRequestResult>>(&resolved)) co_return std::move(*answer);
  const auto& signed_in = std::get<cloud::WorkspaceRequestContext>(resolved);
  const auto url = [&](std::string_view path) { return cloud::workspace_rest_url(signed_in, path); };
  // Stays empty when no case fills it, which is how an operation value outside the switch is
  // noticed below.
  std::optional<net::HttpRequest> call;
  using Op = cloud::WorkflowOperation;
  switch (request.operation) {
    case Op::Capabilities:
      call = get_request(url("workflows/capabilities"));
      break;
    case Op::List:
      call = get_request(url("workflows"));
      break;
    case Op::Create:
      // Only the presence of a definition is checked; its content is passed on for the server to
      // judge.
      if (!request.payload) co_return fail("A workflow definition is required.");
      call = json_request("POST", url("workflows"), *request.payload);
      break;
    case Op::Disable: {
      // The path is built from the parsed number, not from the text, so "007" addresses
      // workflows/7.
      const auto number = QL_CO_TRY(parse_workflow_id(request.workflowId));
      call = json_request("PATCH", url(fmt::format("workflows/{}", number)), Value{{"isEnabled", false}});
      break;
    }
    case Op::SlackChannels:
      call = get_request(url("workflow-integrations/slack/resources/channel"));
      break;
    case Op::NotionPages:
      // Returns directly because the search makes its own exchanges; the shared one below handles
      // a single prepared request.
      co_return co_await notion_pages(cloud, signed_in, request);
  }
  if (!call) co_return fail("Could not complete the workflow request: unknown operation");
  co_return co_await exchange(cloud, signed_in, request.context, std::move(*call),
                              "Could not complete the workflow request", kWorkflowLabel);
}

}  // namespace ql::workspace
