#pragma once
// The requests of the Collection integration commands and of the workflow
// request command (each the command's argument "request"), and the one
// record read out of a workflow reply (an integration connection).
//
// A request is one flat JSON object: the command's own members and, beside
// them, the workspace context's "workspaceId", "useStaging" and "useLocal"
// (the front end spreads its context into the request). Reading such an
// object, in this order: a value that is no object fails with "invalid
// type: <found>, expected struct <Record>"; the own members present, in
// ascending key order, each read whole (the first failure is reported);
// the own members that are required and absent, in declared order
// ("missing field `<key>`"); then the context: "useLocal", "useStaging",
// "workspaceId" when present, then an absent "workspaceId". Other keys are
// ignored, whatever they hold. Pure; safe from any thread.

#include <optional>
#include <string>

#include "cloud/workspace_context.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::cloud {

// Where a new integration delivers. The array form holds one to three
// values: the id, then the label and the team id (each may be null or left
// off).
struct CollectionIntegrationDestinationInput {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> teamId;
  bool operator==(const CollectionIntegrationDestinationInput&) const = default;
};
inline auto json_declaration(std::type_identity<CollectionIntegrationDestinationInput>) {
  using namespace ql::json::decl;
  using D = CollectionIntegrationDestinationInput;
  return record<D>("CollectionIntegrationDestinationInput", field("id", &D::id),
                   field("label", &D::label, defaulted), field("teamId", &D::teamId, defaulted));
}

struct CollectionIntegrationsRequest {
  std::string collectionPublicId;
  CloudWorkspaceContext context;
  bool operator==(const CollectionIntegrationsRequest&) const = default;
};

struct CollectionIntegrationDestinationsRequest {
  std::string collectionPublicId;
  std::string recipeKey;
  // Continuation of an earlier page; an empty text stays empty.
  std::optional<std::string> cursor;
  CloudWorkspaceContext context;
  bool operator==(const CollectionIntegrationDestinationsRequest&) const = default;
};

struct CreateCollectionIntegrationRequest {
  std::string collectionPublicId;
  std::string recipeKey;
  CollectionIntegrationDestinationInput destination;
  CloudWorkspaceContext context;
  bool operator==(const CreateCollectionIntegrationRequest&) const = default;
};

struct DisableCollectionIntegrationRequest {
  std::string collectionPublicId;
  std::string bindingId;
  CloudWorkspaceContext context;
  bool operator==(const DisableCollectionIntegrationRequest&) const = default;
};

// One operation of the workspace's workflow service.
enum class WorkflowOperation { Capabilities, List, Create, Disable, SlackChannels, NotionPages };
inline auto json_declaration(std::type_identity<WorkflowOperation>) {
  using E = WorkflowOperation;
  return ql::json::decl::enumeration<E>("WorkflowOperation",
                                        {{E::Capabilities, "capabilities"},
                                         {E::List, "list"},
                                         {E::Create, "create"},
                                         {E::Disable, "disable"},
                                         {E::SlackChannels, "slackChannels"},
                                         {E::NotionPages, "notionPages"}});
}

struct WorkflowRequest {
  WorkflowOperation operation = WorkflowOperation::Capabilities;
  // Forwarded unread; null counts as absent.
  std::optional<nlohmann::json> payload;
  // The workflow's decimal number, as text (a JSON number is refused).
  std::optional<std::string> workflowId;
  CloudWorkspaceContext context;
  bool operator==(const WorkflowRequest&) const = default;
};

// The readers, as the header's first comment says.
Result<CollectionIntegrationsRequest> read_collection_integrations_request(const nlohmann::json& value);
Result<CollectionIntegrationDestinationsRequest> read_collection_integration_destinations_request(
    const nlohmann::json& value);
Result<CreateCollectionIntegrationRequest> read_create_collection_integration_request(const nlohmann::json& value);
Result<DisableCollectionIntegrationRequest> read_disable_collection_integration_request(const nlohmann::json& value);
Result<WorkflowRequest> read_workflow_request(const nlohmann::json& value);

// The same readers as checks, for the command table.
Result<void> check_collection_integrations_request(const nlohmann::json& value);
Result<void> check_collection_integration_destinations_request(const nlohmann::json& value);
Result<void> check_create_collection_integration_request(const nlohmann::json& value);
Result<void> check_disable_collection_integration_request(const nlohmann::json& value);
Result<void> check_workflow_request(const nlohmann::json& value);

// One of the workspace's integration connections: its provider (also
// spelled "provider_id") and its status; the array form is the pair.
struct IntegrationConnection {
  std::string providerId;
  std::string status;
  bool operator==(const IntegrationConnection&) const = default;
};
inline auto json_declaration(std::type_identity<IntegrationConnection>) {
  using namespace ql::json::decl;
  using C = IntegrationConnection;
  return record<C>("Connection", field("providerId", &C::providerId, alias("provider_id")),
                   field("status", &C::status));
}

}  // namespace ql::cloud

QL_JSON_EXTERN_RECORD(ql::cloud::CollectionIntegrationDestinationInput);
QL_JSON_EXTERN_RECORD(ql::cloud::IntegrationConnection);
