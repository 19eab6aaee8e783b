// Adding and removing a collaborator share one path, change_collaborator, which checks the ids,
// reads the access view and applies the rules before it writes. The write goes through the REST
// sharing resource when the Collection has one, and otherwise through a GraphQL mutation. Both
// ways end by reading the access view again, so a changed Collection is reported as the service
// now shows it. A request that would change nothing returns the view already read.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::space_collaborators"
#include "workspace/space_collaborators.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "json/uuid.hpp"
#include "json/value_rules.hpp"
#include "workspace/access_rows.hpp"
#include "workspace/collection_sharing.hpp"
#include "workspace/space_access.hpp"

namespace ql::workspace {

// Returns the stored row so that graphql_change can check its user and that it isn't an owner row.
const std::string_view kAddSpaceCollaboratorQuery = R"GQL(
    mutation QuilloryRecorder_AddSpaceCollaborator(
      $permissionId: bigint!
      $userId: bigint!
    ) {
      insert_permission_user_one(
        object: { permission_id: $permissionId, user_id: $userId }
      ) {
        id
        user_id
        is_owner
      }
    }
)GQL";

// The is_owner condition guards the owner on the server too: if the user became owner after the
// access view was read, no row matches and affected_rows is 0.
const std::string_view kRemoveSpaceCollaboratorQuery = R"GQL(
    mutation QuilloryRecorder_RemoveSpaceCollaborator(
      $permissionId: bigint!
      $userId: bigint!
    ) {
      delete_permission_user(
        where: {
          permission_id: { _eq: $permissionId }
          user_id: { _eq: $userId }
          is_owner: { _eq: false }
        }
      ) {
        affected_rows
      }
    }
)GQL";

const std::string_view kSharingMemberQuery =
    "query QuilloryRecorder_SharingMember($id: bigint!) { user(where: {id: {_eq: $id}}) { id public_id } }";

namespace {

enum class Change { Add, Remove };

// False for an owner as well as for a user without a row, since isCollaborator is set only for
// rows that aren't owners.
bool is_collaborator(const SpaceAccessResult& access, std::string_view user_id) {
  for (const auto& member : access.members)
    if (member.userId == user_id && member.isCollaborator) return true;
  return false;
}

// The pointer leads into access.members, so it is valid only while that view lives and its members
// stay unchanged.
const SpaceAccessMember* member_of(const SpaceAccessResult& access, std::string_view user_id) {
  for (const auto& member : access.members)
    if (member.userId == user_id) return &member;
  return nullptr;
}

// After a REST grant that went through, the re-read is the reply; one that
// fails is tried once more, then said to follow a change that was made.
Task<Result<SpaceAccessResult>> reread_after_grant(const cloud::CloudServices& cloud,
                                                   const cloud::WorkspaceRequestContext& context,
                                                   const std::string& space_id) {
  // Only the read is repeated, never the grant. The final text says the change was made, so that a
  // failed read isn't taken for a failed change.
  auto access = co_await fetch_space_access(cloud, context, space_id);
  if (!access) access = co_await fetch_space_access(cloud, context, space_id);
  if (access) co_return access;
  co_return fail(fmt::format("The Collection's collaborators were changed, but Quillory could not read them back: {}",
                             access.error().message));
}

Task<Result<SpaceAccessResult>> graphql_change(const cloud::CloudServices& cloud,
                                               const cloud::WorkspaceRequestContext& context, Change change,
                                               const std::string& space_id, const std::string& user_id,
                                               const SpaceAccessResult& access) {
  // The mutations address the access record, not the Collection, so they need the permissionId
  // that the view carries.
  if (!access.permissionId) co_return fail("This Collection's access record is unavailable");
  auto permission_id = QL_CO_TRY(json::require_numeric_id(*access.permissionId, "Collection permission ID"));
  const nlohmann::json variables{{"permissionId", permission_id}, {"userId", user_id}};
  if (change == Change::Add) {
    cloud::GraphQlOperation operation{std::string(kAddSpaceCollaboratorQuery),
                                      std::string(kAddSpaceCollaboratorOperation), variables};
    auto inserted = co_await cloud.graphql.request<InsertSpaceCollaboratorGraphQlResponse>(
        std::move(operation), cloud::credentials_of(context));
    // Needs both a request that worked and a returned row; a null row goes on to the re-read
    // below.
    if (inserted && inserted->insert_permission_user_one) {
      const auto& row = *inserted->insert_permission_user_one;
      if (cloud::cloud_id_text(row.user_id) != user_id || row.is_owner)
        co_return fail("Quillory returned a mismatched Collection collaborator");
      co_return co_await fetch_space_access(cloud, context, space_id);
    }
    // The insert failed or returned nothing: the re-read decides (a row
    // made by a concurrent add counts).
    auto again = QL_CO_TRY(co_await fetch_space_access(cloud, context, space_id));
    // The goal counts, not who reached it: if the user is a collaborator now, the add succeeds
    // even though this insert failed.
    if (is_collaborator(again, user_id)) co_return again;
    // The request's own error is preferred; the general text is left for a request that worked but
    // returned no row.
    if (!inserted) co_return std::unexpected(std::move(inserted.error()));
    co_return fail("Quillory did not add the Collection collaborator");
  }
  cloud::GraphQlOperation operation{std::string(kRemoveSpaceCollaboratorQuery),
                                    std::string(kRemoveSpaceCollaboratorOperation), variables};
  auto deleted = QL_CO_TRY(co_await cloud.graphql.request<DeleteSpaceCollaboratorGraphQlResponse>(
      std::move(operation), cloud::credentials_of(context)));
  // Zero rows can mean that someone else removed the collaborator first, so that case is settled
  // by the re-read below instead of failing at once.
  if (deleted.delete_permission_user && deleted.delete_permission_user->affected_rows != 0)
    co_return co_await fetch_space_access(cloud, context, space_id);
  auto again = QL_CO_TRY(co_await fetch_space_access(cloud, context, space_id));
  if (is_collaborator(again, user_id)) co_return fail("Quillory did not remove the Collection collaborator");
  co_return again;
}

// The cloud services are held by reference across every suspension, so the caller's object must
// outlive the task. The ids are checked before the workspace is resolved, so a malformed id fails
// even when signed out.
Task<Result<SpaceAccessResult>> change_collaborator(const cloud::CloudServices& cloud,
                                                    cloud::QuillorySpaceCollaboratorRequest request, Change change) {
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  auto user_id = QL_CO_TRY(json::require_numeric_id(request.user_id, "workspace user ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome))
    co_return signed_out_space_access_view(request.context.workspace_id,
                                           std::string(cloud::workspace_environment(request.context)), space_id);
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));

  auto access = QL_CO_TRY(co_await fetch_space_access(cloud, context, space_id));
  // An unavailable Collection is answered with its view and message, not an error. This comes
  // before the canManage test, which would otherwise report missing ownership instead of the real
  // cause.
  if (!access.success) co_return access;
  if (!access.canManage) co_return fail("Only a Collection owner can manage specific member access");
  // Points into access, which stays alive and unmodified for the checks below.
  const auto* member = member_of(access, user_id);
  if (!member) co_return fail("That user is not a member of the active Quillory workspace");
  if (change == Change::Add) {
    if (!member->isActive) co_return fail("Inactive workspace members cannot be added");
    // Someone who already has a row needs no write, so repeating an add is harmless and returns
    // the view just read. An inactive user is refused before this, even one who is already a
    // collaborator.
    if (member->isOwner || member->isCollaborator) co_return access;
  } else {
    // The owner is refused with an error, while removing a user who is no collaborator counts as
    // already done.
    if (member->isOwner) co_return fail("The Collection owner cannot be removed");
    if (!member->isCollaborator) co_return access;
  }

  // An empty result picks the GraphQL way; a failed lookup ends the command and doesn't fall back
  // to it.
  auto resource = QL_CO_TRY(co_await fetch_folder_sharing_capabilities(cloud, context, space_id));
  if (!resource) co_return co_await graphql_change(cloud, context, change, space_id, user_id, access);
  auto grant = QL_CO_TRY(co_await resolve_member_grant_path(cloud, context, *resource, user_id));
  // PUT and DELETE act on the same grant path; adding sends a body with read access, removing
  // sends none.
  if (change == Change::Add)
    QL_CO_TRY(co_await update_folder_sharing(cloud, context, "PUT", grant, nlohmann::json{{"accessLevel", "read"}}));
  else
    QL_CO_TRY(co_await update_folder_sharing(cloud, context, "DELETE", grant, std::nullopt));
  co_return co_await reread_after_grant(cloud, context, space_id);
}

}  // namespace

// Turns the numeric user id into the public id that the REST path needs. For a resource path R and
// a user whose public id is U, the result is "R/internal-grants/user/U".
Task<Result<std::string>> resolve_member_grant_path(const cloud::CloudServices& cloud,
                                                    const cloud::WorkspaceRequestContext& context,
                                                    std::string_view resource_path, std::string user_id) {
  cloud::GraphQlOperation operation{std::string(kSharingMemberQuery), std::string(kSharingMemberOperation),
                                    nlohmann::json{{"id", user_id}}};
  auto users = QL_CO_TRY(co_await cloud.graphql.request<Users>(std::move(operation), cloud::credentials_of(context)));
  for (const auto& user : users.user) {
    // The row must carry the requested id even though the query filters by it, so a grant is never
    // built from another user's public id.
    if (cloud::cloud_id_text(user.id) != user_id) continue;
    // An unusable public id fails here, before it can become part of a path that is then written
    // to.
    auto public_id = json::canonical_uuid(user.public_id);
    if (!public_id) co_return fail("Invalid workspace member ID");
    co_return fmt::format("{}/internal-grants/user/{}", resource_path, *public_id);
  }
  co_return fail("That user is not in the active workspace");
}

Task<Result<SpaceAccessResult>> add_space_collaborator(const cloud::CloudServices& cloud,
                                                       cloud::QuillorySpaceCollaboratorRequest request) {
  co_return co_await change_collaborator(cloud, std::move(request), Change::Add);
}

Task<Result<SpaceAccessResult>> remove_space_collaborator(const cloud::CloudServices& cloud,
                                                          cloud::QuillorySpaceCollaboratorRequest request) {
  co_return co_await change_collaborator(cloud, std::move(request), Change::Remove);
}

}  // namespace ql::workspace
