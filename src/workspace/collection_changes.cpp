// Deletes or renames one Collection, or reads the workspace's policy on local Collections, with
// one GraphQL operation for each. All three commands resolve the workspace first: a failed resolve
// ends the command as an error, while a signed-out user gets an ordinary reply and no operation is
// sent. Otherwise the resolved context supplies both the credentials and the workspace details of
// the reply. Delete also asks for the user's access before its mutation; rename sends its mutation
// at once and reports whether a row came back.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::collection_changes"
#include "workspace/collection_changes.hpp"

#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/space_access.hpp"
#include "workspace/space_membership.hpp"

namespace ql::workspace {

// The `id` selection is the proof of deletion: delete_space and the clean-up in collection
// creation both compare it with the id they sent.
const std::string_view kDeleteSpaceQuery = R"GQL(
        mutation QuilloryRecorder_DeleteSpace($id: bigint!) {
          delete_folder_by_pk(id: $id) { id }
        }
    )GQL";

// Only `name` is in `_set`, so a rename leaves the other columns as this mutation found them. The
// selected columns feed raw_space_to_space.
const std::string_view kRenameSpaceQuery = R"GQL(
        mutation QuilloryRecorder_RenameSpace($id: bigint!, $name: String!) {
          update_folder_by_pk(pk_columns: { id: $id }, _set: { name: $name }) {
            id public_id name permission creator_id created_at updated_at is_subfolder
          }
        }
    )GQL";

// One row is enough, since get_collection_policy reads only the first. The setting's name is part
// of the text, so the variables are an empty object.
const std::string_view kCollectionPolicyQuery = R"GQL(
      query QuilloryRecorder_CollectionPolicy {
        organization_setting(
          where: { setting: { _eq: organization_local_recorder_collections_enabled } }
          limit: 1
        ) { value }
      }
    )GQL";

namespace {

// `name` must be the operation name written inside `query`, because GraphQL selects the operation
// by it. Both views are copied, so the operation owns its text while the request is suspended.
cloud::GraphQlOperation change_operation(std::string_view query, std::string_view name, nlohmann::json variables) {
  return cloud::GraphQlOperation{std::string(query), std::string(name), std::move(variables)};
}

}  // namespace

Task<Result<SpaceDeleteResult>> delete_space(const cloud::CloudServices& cloud,
                                             cloud::DeleteQuillorySpaceRequest request) {
  // The checked text, not request.space_id, is used from here on: for the access question, the
  // mutation and the comparison of the answer.
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  SpaceDeleteResult reply;
  reply.spaceId = space_id;
  // No resolved context exists here, so the workspace and environment come from the request.
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    reply.workspaceId = request.context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(request.context));
    reply.message = "Sign in to Quillory to delete a Collection";
    co_return reply;
  }
  // std::get throws when another alternative is held, so the failed and signed-out cases must be
  // handled before it. `outcome` is moved from afterwards.
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  reply.authenticated = true;
  reply.workspaceId = context.organization_key;
  reply.environment = std::string(cloud::environment_name(context.environment));

  auto access = QL_CO_TRY(co_await fetch_space_access(cloud, context, space_id));
  // Both flags are needed: a successful lookup with canManage false is still refused. The reply
  // already carries the resolved workspace by now.
  if (!access.success || !access.canManage) {
    reply.message = access.message ? std::move(access.message) : "Only a Collection owner can delete it";
    co_return reply;
  }

  auto deleted = QL_CO_TRY(co_await cloud.graphql.request<DeleteSpaceGraphQlResponse>(
      change_operation(kDeleteSpaceQuery, kDeleteSpaceOperation, nlohmann::json{{"id", space_id}}),
      cloud::credentials_of(context)));
  // A request without an error can still carry a null row, so this is tested before the id is
  // read. If "42" was asked for and 43 comes back, the command fails.
  if (!deleted.delete_folder_by_pk) co_return fail("Quillory did not delete the Collection");
  if (cloud::cloud_id_text(deleted.delete_folder_by_pk->id) != space_id)
    co_return fail("Quillory returned a mismatched deleted Collection");
  reply.success = true;
  co_return reply;
}

Task<Result<SpaceMutationResult>> rename_space(const cloud::CloudServices& cloud,
                                               cloud::RenameQuillorySpaceRequest request) {
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  // "  Plans " is sent as "Plans"; a name of white space only becomes empty and stops before the
  // workspace is resolved.
  const std::string name(text::trim_white_space(request.name));
  if (name.empty()) co_return fail("A Collection name is required");
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    co_return signed_out_space_mutation(request.context, "Sign in to Quillory to rename a Collection");
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  auto renamed = QL_CO_TRY(co_await cloud.graphql.request<RenameSpaceGraphQlResponse>(
      change_operation(kRenameSpaceQuery, kRenameSpaceOperation, nlohmann::json{{"id", space_id}, {"name", name}}),
      cloud::credentials_of(context)));
  // The helper fills in the workspace details but takes a message, so the empty one is reset to
  // leave none at all.
  if (!renamed.update_folder_by_pk) {
    auto reply = new_space_mutation_failure(context, std::string());
    reply.message.reset();
    co_return reply;
  }
  co_return new_space_mutation_result(context, raw_space_to_space(std::move(*renamed.update_folder_by_pk)));
}

// Null stands for no row. [false, true] gives false, while [] and [[false]] give true. The
// emptiness test must precede front(), and is_boolean() must precede get<bool>(), which throws on
// other types.
bool local_collections_enabled(const nlohmann::json* value) {
  if (!value) return true;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_array() && !value->empty() && value->front().is_boolean()) return value->front().get<bool>();
  return true;
}

Task<Result<CollectionPolicyResult>> get_collection_policy(const cloud::CloudServices& cloud,
                                                           cloud::CloudWorkspaceContext context) {
  auto outcome = co_await auth::resolve_workspace_context(cloud, context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  CollectionPolicyResult reply;
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    reply.workspaceId = context.workspace_id;
    reply.environment = std::string(cloud::workspace_environment(context));
    reply.localCollectionsEnabled = true;
    co_return reply;
  }
  const auto resolved = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  auto policy = QL_CO_TRY(co_await cloud.graphql.request<RawCollectionPolicyResponse>(
      change_operation(kCollectionPolicyQuery, kCollectionPolicyOperation, nlohmann::json::object()),
      cloud::credentials_of(resolved)));
  reply.authenticated = true;
  reply.workspaceId = resolved.organization_key;
  reply.environment = std::string(cloud::environment_name(resolved.environment));
  // The pointer refers into `policy`, which outlives the call; front() is reached only when a row
  // exists.
  reply.localCollectionsEnabled = local_collections_enabled(
      policy.organization_setting.empty() ? nullptr : &policy.organization_setting.front().value);
  co_return reply;
}

}  // namespace ql::workspace
