#include "cloud/collection_integration_requests.hpp"

#include <functional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "json/cursor.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::cloud::CollectionIntegrationDestinationInput);
QL_JSON_INSTANTIATE_RECORD(ql::cloud::IntegrationConnection);

namespace ql::cloud {
namespace {

using Value = nlohmann::json;

std::string type_error(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", ql::json::detail::unexpected_text(found), expected);
}

// One own member of a flat request: its key, whether it must be there, and
// how its value is read into the record.
struct OwnMember {
  std::string_view key;
  bool required = true;
  std::function<Result<void>(const Value&)> read;
};

Result<std::string> read_text(const Value& value) {
  if (!value.is_string()) return fail(type_error(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const Value& value) {
  if (value.is_null()) return std::optional<std::string>{};
  return std::optional<std::string>(QL_TRY(read_text(value)));
}

Result<std::optional<bool>> read_optional_flag(const Value& value) {
  if (value.is_null()) return std::optional<bool>{};
  if (!value.is_boolean()) return fail(type_error(value, "a boolean"));
  return std::optional<bool>(value.get<bool>());
}

OwnMember text_member(std::string_view key, std::string& into) {
  return {key, true, [&into](const Value& v) -> Result<void> {
            into = QL_TRY(read_text(v));
            return {};
          }};
}

OwnMember optional_text_member(std::string_view key, std::optional<std::string>& into) {
  return {key, false, [&into](const Value& v) -> Result<void> {
            into = QL_TRY(read_optional_text(v));
            return {};
          }};
}

// The steps of the header's first comment, over `members`.
Result<void> read_flat_request(const Value& value, std::string_view record_name, std::span<const OwnMember> members,
                               CloudWorkspaceContext& context) {
  if (!value.is_object()) return fail(type_error(value, fmt::format("struct {}", record_name)));
  // The tree keeps its members in ascending key order already.
  for (const auto& [key, member] : value.items()) {
    for (const auto& own : members)
      if (own.key == key) QL_TRY(own.read(member));
  }
  for (const auto& own : members)
    if (own.required && !value.contains(own.key)) return fail(fmt::format("missing field `{}`", own.key));
  if (auto it = value.find("useLocal"); it != value.end()) context.use_local = QL_TRY(read_optional_flag(*it));
  if (auto it = value.find("useStaging"); it != value.end()) context.use_staging = QL_TRY(read_optional_flag(*it));
  auto workspace = value.find("workspaceId");
  if (workspace == value.end()) return fail("missing field `workspaceId`");
  context.workspace_id = QL_TRY(read_text(*workspace));
  return {};
}

template <class T>
Result<void> as_check(Result<T> read) {
  if (!read) return std::unexpected(std::move(read).error());
  return {};
}

}  // namespace

Result<CollectionIntegrationsRequest> read_collection_integrations_request(const Value& value) {
  CollectionIntegrationsRequest out;
  const OwnMember members[] = {text_member("collectionPublicId", out.collectionPublicId)};
  QL_TRY(read_flat_request(value, "CollectionIntegrationsRequest", members, out.context));
  return out;
}

Result<CollectionIntegrationDestinationsRequest> read_collection_integration_destinations_request(const Value& value) {
  CollectionIntegrationDestinationsRequest out;
  const OwnMember members[] = {text_member("collectionPublicId", out.collectionPublicId),
                               text_member("recipeKey", out.recipeKey), optional_text_member("cursor", out.cursor)};
  QL_TRY(read_flat_request(value, "CollectionIntegrationDestinationsRequest", members, out.context));
  return out;
}

Result<CreateCollectionIntegrationRequest> read_create_collection_integration_request(const Value& value) {
  CreateCollectionIntegrationRequest out;
  const OwnMember members[] = {
      text_member("collectionPublicId", out.collectionPublicId), text_member("recipeKey", out.recipeKey),
      {"destination", true, [&out](const Value& v) -> Result<void> {
         // Null is no destination at all: the record's own type error.
         out.destination = QL_TRY(ql::json::from_value<CollectionIntegrationDestinationInput>(v));
         return {};
       }}};
  QL_TRY(read_flat_request(value, "CreateCollectionIntegrationRequest", members, out.context));
  return out;
}

Result<DisableCollectionIntegrationRequest> read_disable_collection_integration_request(const Value& value) {
  DisableCollectionIntegrationRequest out;
  const OwnMember members[] = {text_member("collectionPublicId", out.collectionPublicId),
                               text_member("bindingId", out.bindingId)};
  QL_TRY(read_flat_request(value, "DisableCollectionIntegrationRequest", members, out.context));
  return out;
}

Result<WorkflowRequest> read_workflow_request(const Value& value) {
  WorkflowRequest out;
  const OwnMember members[] = {
      {"operation", true, [&out](const Value& v) -> Result<void> {
         out.operation = QL_TRY(ql::json::from_value<WorkflowOperation>(v));
         return {};
       }},
      {"payload", false, [&out](const Value& v) -> Result<void> {
         if (!v.is_null()) out.payload = v;
         return {};
       }},
      optional_text_member("workflowId", out.workflowId)};
  QL_TRY(read_flat_request(value, "WorkflowRequest", members, out.context));
  return out;
}

Result<void> check_collection_integrations_request(const Value& value) {
  return as_check(read_collection_integrations_request(value));
}
Result<void> check_collection_integration_destinations_request(const Value& value) {
  return as_check(read_collection_integration_destinations_request(value));
}
Result<void> check_create_collection_integration_request(const Value& value) {
  return as_check(read_create_collection_integration_request(value));
}
Result<void> check_disable_collection_integration_request(const Value& value) {
  return as_check(read_disable_collection_integration_request(value));
}
Result<void> check_workflow_request(const Value& value) { return as_check(read_workflow_request(value)); }

}  // namespace ql::cloud
