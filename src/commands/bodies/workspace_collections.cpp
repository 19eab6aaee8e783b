#include "commands/bodies/workspace_collections.hpp"

#include "cloud/cloud_services.hpp"
#include "cloud/collection_requests.hpp"
#include "commands/services.hpp"
#include "json/codec.hpp"
#include "workspace/collection_changes.hpp"
#include "workspace/collection_creation.hpp"
#include "workspace/collection_listing.hpp"
#include "workspace/collection_move.hpp"
#include "workspace/collection_sharing.hpp"
#include "workspace/favorite_collections.hpp"
#include "workspace/space_access.hpp"
#include "workspace/space_collaborators.hpp"
#include "workspace/space_recordings.hpp"

namespace ql::commands::bodies {
namespace {

// The table has read the argument whole; reading it again cannot fail.
template <class R>
Result<R> collection_argument(const Call& call, std::string_view key) {
  return json::from_value<R>(*call.json(key));
}

}  // namespace

Task<Result<workspace::ListCloudFoldersResponse>> list_quillory_folders(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::ListCloudFoldersRequest>(call, "request"));
  co_return co_await workspace::list_folders(*cloud, std::move(request));
}

Task<Result<workspace::ListCloudFavoriteFoldersResponse>> list_quillory_favorite_folders(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::ListCloudFavoriteFoldersRequest>(call, "request"));
  co_return co_await workspace::list_favorite_folders(*cloud, std::move(request));
}

Task<Result<workspace::SetCloudFolderFavoriteResult>> set_quillory_folder_favorite(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::SetCloudFolderFavoriteRequest>(call, "request"));
  co_return co_await workspace::set_folder_favorite(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMutationResult>> rename_quillory_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::RenameQuillorySpaceRequest>(call, "request"));
  co_return co_await workspace::rename_space(*cloud, std::move(request));
}

Task<Result<workspace::SpaceDeleteResult>> delete_quillory_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::DeleteQuillorySpaceRequest>(call, "request"));
  co_return co_await workspace::delete_space(*cloud, std::move(request));
}

Task<Result<workspace::CollectionPolicyResult>> get_quillory_collection_policy(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto context = QL_CO_TRY(collection_argument<cloud::CloudWorkspaceContext>(call, "context"));
  co_return co_await workspace::get_collection_policy(*cloud, std::move(context));
}

Task<Result<workspace::SpaceAccessResult>> list_quillory_space_access(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::ListQuillorySpaceAccessRequest>(call, "request"));
  co_return co_await workspace::list_space_access(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMutationResult>> create_quillory_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::CreateQuillorySpaceRequest>(call, "request"));
  co_return co_await workspace::create_space(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMutationResult>> move_quillory_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::MoveQuillorySpaceRequest>(call, "request"));
  co_return co_await workspace::move_space(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMutationResult>> update_quillory_space_permission(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::UpdateQuillorySpacePermissionRequest>(call, "request"));
  co_return co_await workspace::update_space_permission(*cloud, std::move(request));
}

Task<Result<workspace::SpaceAccessResult>> add_quillory_space_collaborator(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::QuillorySpaceCollaboratorRequest>(call, "request"));
  co_return co_await workspace::add_space_collaborator(*cloud, std::move(request));
}

Task<Result<workspace::SpaceAccessResult>> remove_quillory_space_collaborator(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::QuillorySpaceCollaboratorRequest>(call, "request"));
  co_return co_await workspace::remove_space_collaborator(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMembershipResult>> add_quillory_recording_to_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::QuillorySpaceRecordingRequest>(call, "request"));
  co_return co_await workspace::add_recording_to_space(*cloud, std::move(request));
}

Task<Result<workspace::SpaceMembershipResult>> remove_quillory_recording_from_space(Call& call) {
  auto cloud = services<cloud::CloudServices>(call);
  auto request = QL_CO_TRY(collection_argument<cloud::QuillorySpaceRecordingRequest>(call, "request"));
  co_return co_await workspace::remove_recording_from_space(*cloud, std::move(request));
}

}  // namespace ql::commands::bodies
