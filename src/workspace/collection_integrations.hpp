#pragma once
// A Collection's integrations (deliveries of its recordings to outside
// destinations: a recipe turned on for one destination is a binding) and
// the workspace's workflow requests. Each command checks its request,
// resolves the workspace, makes its one REST call (the Notion page search
// makes two) and passes the server's JSON body through unread as `data`,
// or, when the server declined, a structured refusal the front end can
// show (with the web page where the user can fix it). Nothing is kept;
// nothing is retried. Each call is one task holding no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/collection_integration_requests.hpp"
#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"

namespace ql::workspace {

// Why the server declined a request.
struct IntegrationRefusal {
  std::optional<std::string> code;
  std::string message;
  // Where in the workspace's web application the user can fix it.
  std::optional<std::string> editPath;
  std::uint16_t statusCode = 0;
  bool operator==(const IntegrationRefusal&) const = default;
};
inline auto json_declaration(std::type_identity<IntegrationRefusal>) {
  using namespace ql::json::decl;
  using R = IntegrationRefusal;
  return record<R>("IntegrationRefusal", field("code", &R::code), field("message", &R::message),
                   field("editPath", &R::editPath, ql::json::Presence::automatic, omit_when_none),
                   field("statusCode", &R::statusCode));
}

// Exactly one of three shapes: signed out (neither data nor refusal),
// success (data) or refused (refusal).
struct IntegrationRequestResult {
  bool authenticated = false;
  std::string workspaceId;
  std::string environment;
  std::optional<nlohmann::json> data;
  std::optional<IntegrationRefusal> refusal;
  bool operator==(const IntegrationRequestResult&) const = default;
};
inline auto json_declaration(std::type_identity<IntegrationRequestResult>) {
  using namespace ql::json::decl;
  using R = IntegrationRequestResult;
  return record<R>("IntegrationRequestResult", field("authenticated", &R::authenticated),
                   field("workspaceId", &R::workspaceId), field("environment", &R::environment),
                   field("data", &R::data, ql::json::Presence::automatic, omit_when_none),
                   field("refusal", &R::refusal, ql::json::Presence::automatic, omit_when_none));
}

// GET recorder/collections/<id>/integrations.
Task<Result<IntegrationRequestResult>> list_collection_integrations(const cloud::CloudServices& cloud,
                                                                    cloud::CollectionIntegrationsRequest request);
// GET recorder/collections/<id>/integrations/<recipe>/destinations, with
// "cursor" when one is given that is not blank.
Task<Result<IntegrationRequestResult>> list_collection_integration_destinations(
    const cloud::CloudServices& cloud, cloud::CollectionIntegrationDestinationsRequest request);
// POST recorder/collections/<id>/integrations with the trimmed recipe, the
// destination (label and team id only when not blank) and a fresh
// idempotency key.
Task<Result<IntegrationRequestResult>> create_collection_integration(
    const cloud::CloudServices& cloud, cloud::CreateCollectionIntegrationRequest request);
// PATCH recorder/collections/<id>/integrations/<binding> {"state":"disabled"}.
Task<Result<IntegrationRequestResult>> disable_collection_integration(
    const cloud::CloudServices& cloud, cloud::DisableCollectionIntegrationRequest request);
// One workflow operation; the Notion page search first checks that the
// workspace has a working Notion connection and otherwise answers
// {"pages": [], "connectionRequired": "connect" | "reconnect"}.
Task<Result<IntegrationRequestResult>> execute_workflow_request(const cloud::CloudServices& cloud,
                                                                cloud::WorkflowRequest request);

// The trimmed text when it is UUID text (32 hex digits, the hyphenated
// form, that form in braces or after "urn:uuid:"), unchanged otherwise;
// else "This Collection is missing its Quillory ID.".
Result<std::string> require_collection_public_id(std::string_view text);
// A positive decimal number that fits 64 signed bits, untrimmed: "A
// workflow ID is required." when absent, else "Invalid workflow ID:
// expected a positive numeric ID.".
Result<std::int64_t> parse_workflow_id(const std::optional<std::string>& text);
// The refusal a non-2xx body gives: its JSON "message" (a string, as
// sent), else the body trimmed, else "Quillory refused to <label>
// (<status>)."; "code" and "editPath" when they are strings.
IntegrationRefusal refusal_from_error_body(std::uint16_t status, std::string_view body, std::string_view label);
// The Notion connection a list of connections shows: none (connected),
// "connect" (no Notion connection) or "reconnect" (each one "disabled" or
// "inactive"); "Could not read Notion connection status." when it is no
// array of connections.
Result<std::optional<std::string>> notion_connection_requirement(const nlohmann::json& connections);

}  // namespace ql::workspace

QL_JSON_EXTERN_RECORD(ql::workspace::IntegrationRefusal);
QL_JSON_EXTERN_RECORD(ql::workspace::IntegrationRequestResult);
