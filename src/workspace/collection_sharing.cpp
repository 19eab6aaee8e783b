// Changes who can reach a Collection through one of two write paths. update_space_permission
// checks the id, the sign-in and the caller's right to manage, then asks
// fetch_folder_sharing_capabilities which path applies: an empty optional selects the GraphQL
// mutation, a value is the REST resource path. On the REST path it loads the current sharing
// state, lets collection_permission_plan turn that into a batch, sends the batch with
// update_folder_sharing and reads the Collection back for the reply. No state is kept between
// calls, so each batch is planned from a state loaded in the same call.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::collection_sharing"
#include "workspace/collection_sharing.hpp"

#include <fmt/format.h>

#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/sharing_capabilities.hpp"
#include "json/uuid.hpp"
#include "json/value_rules.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/manageable_spaces.hpp"
#include "workspace/space_access.hpp"
#include "workspace/space_membership.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {

// Sets the permission column alone. The selected columns are what raw_space_to_space later
// converts, so dropping one here also changes the reply.
const std::string_view kUpdateSpacePermissionQuery = R"GQL(
        mutation QuilloryRecorder_UpdateSpacePermission(
          $id: bigint!
          $permission: folder_permission_enum!
        ) {
          update_folder_by_pk(
            pk_columns: { id: $id }
            _set: { permission: $permission }
          ) {
            id public_id name permission creator_id created_at updated_at is_subfolder
          }
        }
    )GQL";

namespace {

// The trailing slash matters: the id is appended directly, and update_space_permission gets it
// back by cutting the path after its last slash.
constexpr std::string_view kSharingPathPrefix = "sharing/resources/folder/";

}  // namespace

// Does no I/O: the result depends only on the loaded state and the wanted permission, so a refusal
// here happens before anything is written.
Result<nlohmann::json> collection_permission_plan(const cloud::SharingState& state, std::string_view public_id,
                                                  cloud::CloudSpacePermission permission) {
  // The ids are compared as exact text, so `public_id` must have the same form as the one in the
  // state. Without this check, grants listed for another folder could end up in this Collection's
  // batch.
  if (state.resource.resource_type != "folder" || state.resource.public_id != public_id)
    return fail("Quillory returned a mismatched Collection sharing policy");
  // Stays empty for Shared and Public, which remove nobody; the key is still sent with an empty
  // list.
  nlohmann::json grants = nlohmann::json::array();
  switch (permission) {
    // Shared and Private both send "restricted". What separates them is the removal list: Shared
    // keeps the present grants, Private lists those to drop.
    case cloud::CloudSpacePermission::Shared:
      return nlohmann::json{{"access", "restricted"}, {"removeInternalGrants", std::move(grants)}};
    case cloud::CloudSpacePermission::Public:
      return nlohmann::json{{"access", "organization"}, {"removeInternalGrants", std::move(grants)}};
    case cloud::CloudSpacePermission::Private:
      break;
  }
  // The batch can only list direct user and group grants, so access from elsewhere would outlive
  // it and the Collection would not really be Personal. A public link that exists but is disabled
  // does not block the change.
  if ((state.public_link && state.public_link->enabled) || cloud::has_inherited_or_external_access(state.rows))
    return fail("This Collection has inherited or external sharing. Manage it in Quillory before making it Personal.");
  // With a removable direct user, a direct group whose can_remove is false and a direct row of
  // some other principal type, only the user is listed.
  for (const auto& row : state.rows)
    if (row.source == "direct" && row.can_remove && (row.principal_type == "user" || row.principal_type == "group"))
      grants.push_back({{"principalType", row.principal_type}, {"principalPublicId", row.principal_public_id}});
  return nlohmann::json{{"access", "restricted"}, {"removeInternalGrants", std::move(grants)}};
}

// Three outcomes: an error, an empty optional for the GraphQL column, or the REST path. The path
// is handed out only when the caller may manage the sharing, so holding one means that check has
// passed.
Task<Result<std::optional<std::string>>> fetch_folder_sharing_capabilities(
    const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context, std::string space_id) {
  auto spaces = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, {space_id}));
  const auto* space = find_space(spaces, space_id);
  if (!space) co_return fail("This Collection is unavailable");
  if (!space->publicId) co_return fail("This Collection has no hosted ID");
  // The canonical form goes into the URL and is later compared with the id in the sharing state,
  // so both uses share one spelling.
  auto public_id = json::canonical_uuid(*space->publicId);
  if (!public_id) co_return fail("Invalid hosted Collection ID");
  auto path = std::string(kSharingPathPrefix) + *public_id;

  auto answer = co_await get_workspace_rest(cloud, context, path + "/capabilities", {});
  if (!answer) co_return fail("Could not check Collection sharing capabilities");
  // Must come before the general status check, which would turn this expected answer into an
  // error.
  if (answer->status == 404) co_return std::optional<std::string>();
  if (!is_success_status(answer->status))
    co_return fail(auth::describe_rest_failure(answer->status, answer->body ? *answer->body : std::string(),
                                               "Check Collection sharing"));
  if (!answer->body) co_return fail("Invalid Collection sharing capabilities");
  auto capabilities = cloud::read_capabilities(*answer->body);
  if (!capabilities) co_return fail("Invalid Collection sharing capabilities");
  // Tested before can_manage, so that flag decides nothing for a legacy Collection;
  // update_space_permission has made its own access check by then.
  if (capabilities->write_mode == cloud::WriteMode::Legacy) co_return std::optional<std::string>();
  if (!capabilities->can_manage) co_return fail("Only a Collection owner can manage its sharing");
  co_return std::optional<std::string>(std::move(path));
}

Task<Result<void>> update_folder_sharing(const cloud::CloudServices& cloud,
                                         const cloud::WorkspaceRequestContext& context, std::string method,
                                         std::string path, std::optional<nlohmann::json> json_body) {
  // Stays empty when there is no JSON, so a write without a body is passed on as such and not as
  // the text "null".
  std::optional<std::string> body;
  if (json_body) body = json_body->dump();
  auto sent = co_await send_workspace_rest(cloud, context, std::move(method), std::move(path), std::move(body));
  // Without an answer it is unknown whether the write took effect, hence the advice to refresh
  // first.
  if (!sent) co_return fail("Could not update Collection sharing. Refresh its access before retrying.");
  if (!is_success_status(sent->status))
    co_return fail(auth::describe_rest_failure(sent->status, sent->body ? *sent->body : std::string(),
                                               "Update Collection sharing"));
  co_return Result<void>{};
}

Task<Result<SpaceMutationResult>> update_space_permission(const cloud::CloudServices& cloud,
                                                          cloud::UpdateQuillorySpacePermissionRequest request) {
  // Checked before any request; the validated text is used for every later lookup and as the
  // GraphQL variable.
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    co_return signed_out_space_mutation(request.context, "Sign in to Quillory to change Collection access");
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  auto access = QL_CO_TRY(co_await fetch_space_access(cloud, context, space_id));
  // A refusal is a normal reply with a failure message, not an error; errors are kept for calls
  // that could not be completed.
  if (!access.success || !access.canManage)
    co_return new_space_mutation_failure(
        context, access.message ? std::move(*access.message) : "Only a Collection owner can change its access settings");

  auto path = QL_CO_TRY(co_await fetch_folder_sharing_capabilities(cloud, context, space_id));
  const auto permission = cloud::space_permission_text(request.permission);
  if (!path) {
    cloud::GraphQlOperation operation{std::string(kUpdateSpacePermissionQuery),
                                      std::string(kUpdateSpacePermissionOperation),
                                      nlohmann::json{{"id", space_id}, {"permission", std::string(permission)}}};
    auto updated = QL_CO_TRY(co_await cloud.graphql.request<RenameSpaceGraphQlResponse>(
        std::move(operation), cloud::credentials_of(context)));
    // No row came back, so nothing was updated. The reply is a failure whose message is cleared,
    // leaving it absent rather than empty.
    if (!updated.update_folder_by_pk) {
      auto reply = new_space_mutation_failure(context, std::string());
      reply.message.reset();
      co_return reply;
    }
    co_return new_space_mutation_result(context, raw_space_to_space(std::move(*updated.update_folder_by_pk)));
  }

  // The plan needs the present grants, so the state is read before the write.
  auto loaded = co_await get_workspace_rest(cloud, context, *path, {});
  if (!loaded) co_return fail("Could not load Collection sharing");
  if (!is_success_status(loaded->status))
    co_return fail(auth::describe_rest_failure(loaded->status, loaded->body ? *loaded->body : std::string(),
                                               "Load Collection sharing"));
  if (!loaded->body) co_return fail("Invalid Collection sharing state");
  auto state = json::read<cloud::SharingState>(*loaded->body);
  if (!state) co_return fail("Invalid Collection sharing state");
  // For "sharing/resources/folder/<id>" this yields "<id>". It is a view into `path`, which
  // therefore has to stay alive and unchanged while the plan is made.
  const auto public_id = std::string_view(*path).substr(path->rfind('/') + 1);
  auto batch = QL_CO_TRY(collection_permission_plan(*state, public_id, request.permission));
  QL_CO_TRY(co_await update_folder_sharing(cloud, context, "PUT", *path + "/access-batch", std::move(batch)));

  // The change is made: a read-back that fails is tried once more, then
  // reported as such, never as a failed change.
  Result<ManageableSpaces> back = fail("");
  // The placeholder failure above lets the first pass run. A success ends the loop, and after two
  // failures the last error is the one reported.
  for (int attempt = 0; attempt < 2 && !back; ++attempt)
    back = co_await fetch_manageable_spaces(cloud, context, {space_id});
  if (!back)
    co_return fail(fmt::format("The Collection's access was changed, but Quillory could not read it back: {}",
                               back.error().message));
  // A read-back can succeed and still not contain the Collection, which is reported separately
  // from a failed read.
  const auto* space = find_space(*back, space_id);
  if (!space) co_return fail("Could not verify updated Collection access");
  co_return new_space_mutation_result(context, space->space);
}

}  // namespace ql::workspace
