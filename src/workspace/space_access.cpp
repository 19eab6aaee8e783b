// One GraphQL reply brings the signed-in user, the Collection with its permission rows, and the
// workspace users; build_space_access joins them by user id into a sorted member view.
// list_space_access checks the id and resolves the workspace before fetch_space_access sends the
// query. Transport failures travel as errors, while a Collection that can't be shown becomes a
// view with success false. The last two functions work apart from that view and judge whether a
// Collection's parent is known.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::space_access"
#include "workspace/space_access.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"

namespace ql::workspace {

// A null folder_by_pk or permission_record is an expected answer here, and build_space_access
// gives each its own message. The user list is separate from the permission rows, so people
// without a row still appear in the view.
const std::string_view kSpaceAccessQuery = R"GQL(
    query QuilloryRecorder_SpaceAccess($id: bigint!) {
      me { id }
      folder_by_pk(id: $id) {
        id
        permission
        permission_record {
          id
          users(order_by: [{ is_owner: desc }, { user_id: asc }]) {
            id
            user_id
            is_owner
          }
        }
      }
      user(order_by: { id: asc }) {
        id
        is_active
        person {
          id
          first_name
          last_name
          email
          avatar_url
        }
      }
    }
)GQL";

namespace {

constexpr std::string_view kUnnamedMember = "Unnamed team member";

// Takes the half-built view by value and keeps what is already filled in, such as the ids and
// currentUserId, so callers must set those fields first.
SpaceAccessResult failed_view(SpaceAccessResult view, std::string message) {
  view.success = false;
  view.message = std::move(message);
  return view;
}

}  // namespace

std::string space_member_display_name(const RawWorkspaceMember& member) {
  if (!member.person) return std::string(kUnnamedMember);
  const auto& person = *member.person;
  std::string name;
  // Blank parts are skipped before the separator is added, so " Ada " with a last name of spaces
  // gives "Ada" without a trailing space.
  for (const auto* part : {&person.first_name, &person.last_name}) {
    if (!*part) continue;
    const auto trimmed = text::trim_white_space(**part);
    if (trimmed.empty()) continue;
    if (!name.empty()) name += ' ';
    name += trimmed;
  }
  if (!name.empty()) return name;
  if (person.email) {
    const auto email = text::trim_white_space(*person.email);
    if (!email.empty()) return std::string(email);
  }
  return std::string(kUnnamedMember);
}

SpaceAccessResult build_space_access(std::string workspace_id, std::string environment, std::string space_id,
                                     SpaceAccessGraphQlResponse reply) {
  SpaceAccessResult view;
  view.authenticated = true;
  view.workspaceId = std::move(workspace_id);
  view.environment = std::move(environment);
  view.spaceId = std::move(space_id);
  if (reply.me) view.currentUserId = cloud::cloud_id_text(reply.me->id);

  if (!reply.folder_by_pk)
    return failed_view(std::move(view), "This Collection is unavailable or you no longer have access to it");
  auto& folder = *reply.folder_by_pk;
  // Both sides are texts, and view.spaceId already holds the moved-in argument; space_id itself
  // must not be read after that move.
  if (cloud::cloud_id_text(folder.id) != view.spaceId)
    return failed_view(std::move(view), "Quillory returned a mismatched Collection");
  if (!folder.permission_record) {
    // Moving is fine here because the function returns at once. The success path below copies the
    // permission instead, since the member loop still reads it.
    view.permission = std::move(folder.permission);
    return failed_view(std::move(view), "This Collection's access record is unavailable");
  }

  view.permissionId = cloud::cloud_id_text(folder.permission_record->id);
  view.permission = folder.permission;
  // A later row for the same user replaces the earlier one.
  std::unordered_map<std::string, const RawSpacePermissionUser*> rows;
  // The map holds pointers into permission_record->users, so that vector must not be changed while
  // the members are built.
  rows.reserve(folder.permission_record->users.size());
  for (const auto& row : folder.permission_record->users)
    rows.insert_or_assign(cloud::cloud_id_text(row.user_id), &row);
  // Without a signed-in user in the reply there is no row to look up, and canManage keeps its
  // initial value. A collaborator's row is found but gives false, as only is_owner counts.
  if (view.currentUserId) {
    auto own = rows.find(*view.currentUserId);
    view.canManage = own != rows.end() && own->second->is_owner;
  }

  const auto& permission = folder.permission;
  view.members.reserve(reply.user.size());
  for (auto& user : reply.user) {
    SpaceAccessMember member;
    member.userId = cloud::cloud_id_text(user.id);
    // Must come before the moves below, which empty the name and e-mail fields that the display
    // name is made from.
    member.displayName = space_member_display_name(user);
    if (user.person) {
      member.personId = cloud::cloud_id_text(user.person->id);
      member.firstName = std::move(user.person->first_name);
      member.lastName = std::move(user.person->last_name);
      member.email = std::move(user.person->email);
      member.avatarUrl = std::move(user.person->avatar_url);
    }
    member.isActive = user.is_active;
    // Owner and collaborator exclude each other, and both come from the row. A user without a row
    // gets no permissionUserId, which the "shared" case below relies on.
    if (auto row = rows.find(member.userId); row != rows.end()) {
      member.permissionUserId = cloud::cloud_id_text(row->second->id);
      member.isOwner = row->second->is_owner;
      member.isCollaborator = !row->second->is_owner;
    }
    // For a collaborator and a user without a row, "public" gives both access, "shared" gives it
    // to the collaborator alone, and any other value to neither, leaving just owners. isActive
    // plays no part, so an inactive user can show access.
    if (permission == "public")
      member.hasAccess = true;
    else if (permission == "shared")
      member.hasAccess = member.permissionUserId.has_value();
    else
      member.hasAccess = member.isOwner;
    view.members.push_back(std::move(member));
  }

  // Each name is lowered once, not at every comparison.
  std::vector<std::pair<std::string, SpaceAccessMember>> keyed;
  keyed.reserve(view.members.size());
  // std::move is only a cast, so the name is still intact when it is lowered; the member is moved
  // once both arguments are ready.
  for (auto& member : view.members) keyed.emplace_back(text::unicode_lower(member.displayName), std::move(member));
  // The user id settles equal names, so the order doesn't depend on the reply. Ids compare as
  // text: between two members with the same name, "10" comes before "9".
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.isOwner != b.second.isOwner) return a.second.isOwner;
    if (a.first != b.first) return a.first < b.first;
    return a.second.userId < b.second.userId;
  });
  // The members were moved out into keyed, so the emptied shells are dropped before the sorted
  // ones return.
  view.members.clear();
  for (auto& [lowered, member] : keyed) view.members.push_back(std::move(member));

  view.success = true;
  return view;
}

// Sets neither authenticated nor success, so both keep their initial values; the message tells the
// user what to do.
SpaceAccessResult signed_out_space_access_view(std::string workspace_id, std::string environment,
                                               std::string space_id) {
  SpaceAccessResult view;
  view.workspaceId = std::move(workspace_id);
  view.environment = std::move(environment);
  view.spaceId = std::move(space_id);
  view.message = "Sign in to Quillory to manage Collection access";
  return view;
}

Task<Result<SpaceAccessResult>> fetch_space_access(const cloud::CloudServices& cloud,
                                                   cloud::WorkspaceRequestContext context, std::string space_id) {
  // The variables take their own copy of space_id, because the text is needed again after the
  // request to check which Collection came back.
  cloud::GraphQlOperation operation{std::string(kSpaceAccessQuery), std::string(kSpaceAccessOperation),
                                    nlohmann::json{{"id", space_id}}};
  auto reply =
      co_await cloud.graphql.request<SpaceAccessGraphQlResponse>(std::move(operation), cloud::credentials_of(context));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return build_space_access(context.organization_key, std::string(cloud::environment_name(context.environment)),
                               std::move(space_id), std::move(*reply));
}

Task<Result<SpaceAccessResult>> list_space_access(const cloud::CloudServices& cloud,
                                                  cloud::ListQuillorySpaceAccessRequest request) {
  // Yields the checked id text, which is used from here on in place of request.space_id.
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome))
    co_return signed_out_space_access_view(
        request.context.workspace_id, std::string(cloud::workspace_environment(request.context)), std::move(space_id));
  co_return co_await fetch_space_access(cloud, std::get<cloud::WorkspaceRequestContext>(std::move(outcome)),
                                        std::move(space_id));
}

SpaceLocation manageable_space_location(const RawManageableSpace& row) {
  SpaceLocation location;
  const bool has_parent = row.contained_in && row.contained_in->parent;
  if (has_parent) location.parent_id = cloud::cloud_id_text(row.contained_in->parent->id);
  // A missing is_subfolder counts as top level. So null without a parent is known, true without a
  // parent is unknown, and true with a parent is known.
  location.location_known = !row.is_subfolder.value_or(false) || has_parent;
  return location;
}

// Keeps "no parent" apart from "parent not visible": both have an empty parent_id, and only
// location_known tells them apart.
Result<std::optional<std::string>> require_accessible_parent(const SpaceLocation& space) {
  if (!space.location_known)
    return fail("The Collection has a parent you cannot access, so its location cannot be verified");
  return space.parent_id;
}

}  // namespace ql::workspace
