// Reads a set of Collections by id, together with the signed-in user's own id, and works out for
// each whether that user owns it and whether its place in the hierarchy can be seen. The fetch
// sends one query, converts each returned row with the user's id at hand, and stores the result by
// Collection id. Callers then look entries up and must expect some of the requested ids to be
// absent.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::manageable_spaces"
#include "workspace/manageable_spaces.hpp"

#include <utility>

#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"

namespace ql::workspace {

// `me` travels in the same query as the rows because ownership is decided by comparing it with the
// owners listed under `permission_record`.
const std::string_view kManageableSpacesQuery = R"GQL(
    query QuilloryRecorder_ManageableSpaces($ids: [bigint!]!) {
      me { id }
      folder(where: { id: { _in: $ids } }) {
        id
        public_id
        name
        permission
        creator_id
        created_at
        updated_at
        is_subfolder
        permission_record {
          id
          users(where: { is_owner: { _eq: true } }) {
            id
            user_id
            is_owner
          }
        }
        contained_in {
          public_id
          parent {
            id
            public_id
            name
          }
        }
      }
    }
)GQL";

ManageableSpace raw_manageable_space_to_space(RawManageableSpace row, std::string_view me) {
  ManageableSpace out;
  const bool has_parent = row.contained_in && row.contained_in->parent;
  auto& space = out.space;
  space.id = cloud::cloud_id_text(row.id);
  // Copied, not moved, because `out.publicId` takes the same value further down.
  space.publicId = row.public_id;
  space.name = std::move(row.name);
  space.permission = std::move(row.permission);
  space.creatorId = cloud::cloud_id_text(row.creator_id);
  space.createdAt = std::move(row.created_at);
  space.updatedAt = std::move(row.updated_at);
  space.isSubfolder = row.is_subfolder.value_or(false);
  if (has_parent)
    space.parent = CloudFolderParent{cloud::cloud_id_text(row.contained_in->parent->id), row.contained_in->parent->name};
  out.publicId = std::move(row.public_id);
  if (row.contained_in) {
    out.membershipPublicId = row.contained_in->public_id;
    if (row.contained_in->parent) out.parentPublicId = row.contained_in->parent->public_id;
  }
  // Ids are compared in their text form, so `me` must come from cloud_id_text too. Without a
  // permission record nobody can be matched, and isOwner stays false.
  if (row.permission_record)
    for (const auto& user : row.permission_record->users)
      if (user.is_owner && cloud::cloud_id_text(user.user_id) == me) {
        out.isOwner = true;
        break;
      }
  // A top-level Collection has no parent to see and passes at once; a nested one passes only when
  // its parent came back. A missing `is_subfolder` counts as top-level, as it does for
  // `isSubfolder` above.
  out.locationVerifiable = !row.is_subfolder.value_or(false) || has_parent;
  return out;
}

Task<Result<ManageableSpaces>> fetch_manageable_spaces(const cloud::CloudServices& cloud,
                                                       const cloud::WorkspaceRequestContext& context,
                                                       std::vector<std::string> ids) {
  cloud::GraphQlOperation operation{std::string(kManageableSpacesQuery), std::string(kManageableSpacesOperation),
                                    nlohmann::json{{"ids", cloud::ids_to_json_array(ids)}}};
  auto reply = QL_CO_TRY(co_await cloud.graphql.request<ManageableSpacesGraphQlResponse>(
      std::move(operation), cloud::credentials_of(context)));
  // Without the user's id no row's ownership could be judged, so the whole fetch fails instead of
  // reporting every Collection as not owned.
  if (!reply.me) co_return fail("Quillory could not resolve the current workspace user");
  const auto me = cloud::cloud_id_text(reply.me->id);
  ManageableSpaces spaces;
  for (auto& row : reply.folder) {
    auto space = raw_manageable_space_to_space(std::move(row), me);
    auto id = space.space.id;
    spaces.insert_or_assign(std::move(id), std::move(space));
  }
  co_return spaces;
}

const ManageableSpace* find_space(const ManageableSpaces& spaces, std::string_view id) {
  // The map is keyed by std::string, so the view is copied for the lookup. The returned pointer
  // refers into the map and is valid only while that entry exists.
  auto it = spaces.find(std::string(id));
  return it == spaces.end() ? nullptr : &it->second;
}

}  // namespace ql::workspace
