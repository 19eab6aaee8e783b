// Creates a Collection at the workspace root and, when a parent was asked for, moves it there in a
// second cloud call. The two calls are not one transaction, so a failed move is followed by
// deleting the new Collection, and if that fails too, by reading it back to see where it ended up.
// The name and the parent are checked before the insert, so a refusal there leaves nothing behind.
// A failed insert is an error, while a refused parent or a failed placement is a reply with a
// message.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::collection_creation"
#include "workspace/collection_creation.hpp"

#include <fmt/format.h>

#include <utility>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"
#include "workspace/collection_changes.hpp"
#include "workspace/collection_move.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/folder_conversions.hpp"
#include "workspace/manageable_spaces.hpp"
#include "workspace/space_membership.hpp"

namespace ql::workspace {

// `$input` is a list, so `returning` is one too; create_space sends one object and takes the first
// row.
const std::string_view kCreateSpaceQuery = R"GQL(
        mutation QuilloryRecorder_CreateSpace($input: [folder_insert_input!]!) {
          insert_folder(objects: $input) {
            returning {
              id public_id name permission creator_id created_at updated_at is_subfolder
              contained_in { parent { id name } }
            }
          }
        }
    )GQL";

namespace {

// Starts with a full stop because it is appended to messages that end without one.
constexpr std::string_view kRefreshAdvice = ". Refresh Collections before trying again to avoid creating a duplicate.";

// The clean-up of a Collection whose placement failed: its failure text,
// or none when the Collection is gone.
Task<std::optional<std::string>> delete_new_space(const cloud::CloudServices& cloud,
                                                  const cloud::WorkspaceRequestContext& context, std::string id) {
  // Sends the same mutation as delete_space but without its access check. Failures come back as
  // text instead of an error, so that create_space can quote them beside the placement failure.
  cloud::GraphQlOperation operation{std::string(kDeleteSpaceQuery), std::string(kDeleteSpaceOperation),
                                    nlohmann::json{{"id", id}}};
  auto deleted =
      co_await cloud.graphql.request<DeleteSpaceGraphQlResponse>(std::move(operation), cloud::credentials_of(context));
  if (!deleted) co_return deleted.error().message;
  if (!deleted->delete_folder_by_pk) co_return std::string("Quillory did not delete the Collection");
  if (cloud::cloud_id_text(deleted->delete_folder_by_pk->id) != id)
    co_return std::string("Quillory returned a mismatched deleted Collection");
  co_return std::nullopt;
}

}  // namespace

// The parent has no place in this body: relocate_space sets it after the insert.
nlohmann::json collection_create_body(std::string_view name, std::string_view permission) {
  return nlohmann::json{{"name", std::string(name)}, {"permission", std::string(permission)}};
}

Task<Result<SpaceMutationResult>> create_space(const cloud::CloudServices& cloud,
                                               cloud::CreateQuillorySpaceRequest request) {
  const std::string name(text::trim_white_space(request.name));
  if (name.empty()) co_return fail("A Collection name is required");
  // Left empty, this means the workspace root, and the steps for a parent are skipped. A malformed
  // id fails before the workspace is resolved.
  std::optional<std::string> parent_id;
  if (request.parent_collection_id)
    parent_id = QL_CO_TRY(json::require_numeric_id(*request.parent_collection_id, "parent Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    co_return signed_out_space_mutation(request.context, "Sign in to Quillory to create a Collection");
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));

  // Asked before the insert, so that an unreachable parent or one the user does not own creates
  // nothing. The name is copied out because `parent` points into `spaces`, which ends with this
  // block.
  std::string parent_name;
  if (parent_id) {
    auto spaces = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, {*parent_id}));
    const auto* parent = find_space(spaces, *parent_id);
    if (!parent)
      co_return new_space_mutation_failure(context,
                                           "The parent Collection is unavailable or you no longer have access to it");
    if (!parent->isOwner)
      co_return new_space_mutation_failure(context, "Only a Collection owner can create a nested Collection here");
    parent_name = parent->space.name;
  }

  // Even one Collection goes as a list: {"input": [{"name": "Plans", "permission": ...}]}.
  cloud::GraphQlOperation insert{
      std::string(kCreateSpaceQuery), std::string(kCreateSpaceOperation),
      nlohmann::json{{"input", nlohmann::json::array(
                                   {collection_create_body(name, cloud::space_permission_text(request.permission))})}}};
  auto created =
      co_await cloud.graphql.request<CreateSpaceGraphQlResponse>(std::move(insert), cloud::credentials_of(context));
  // Handled by hand instead of with QL_CO_TRY so that the advice can be added: a request can fail
  // after the cloud has stored the row, and a blind retry would then make a second Collection.
  if (!created) co_return fail(created.error().message + std::string(kRefreshAdvice));
  if (!created->insert_folder || created->insert_folder->returning.empty())
    co_return fail("Quillory did not return the new Collection" + std::string(kRefreshAdvice));
  auto space = raw_space_to_space(std::move(created->insert_folder->returning.front()));
  if (!parent_id) co_return new_space_mutation_result(context, std::move(space));

  // Kept apart from `space`, which the read-back may overwrite.
  const auto new_id = space.id;
  auto placed = co_await relocate_space(cloud, context, new_id, parent_id);
  // The parent is filled in from the values checked earlier, so the reply is right even when the
  // read-back fails or does not find the Collection.
  if (placed) {
    space.isSubfolder = true;
    space.parent = CloudFolderParent{*parent_id, parent_name};
    // The read-back only improves the reply: the place is confirmed.
    if (auto back = co_await fetch_manageable_spaces(cloud, context, {new_id}); back)
      if (const auto* found = find_space(*back, new_id)) space = found->space;
    co_return new_space_mutation_result(context, std::move(space));
  }

  const auto placing = fmt::format("Quillory could not place the new Collection inside its parent: {}.",
                                   placed.error().message);
  auto cleanup = co_await delete_new_space(cloud, context, new_id);
  // An empty `cleanup` means the deletion was confirmed, so only the placement failure is
  // reported.
  if (!cleanup) co_return new_space_mutation_failure(context, placing);
  // The clean-up failed: the placement may have gone through after all.
  if (auto back = co_await fetch_manageable_spaces(cloud, context, {new_id}); back)
    if (const auto* found = find_space(*back, new_id); found && found->space.parent &&
                                                       found->space.parent->id == *parent_id)
      co_return new_space_mutation_result(context, found->space);
  // Reached when the read-back fails, does not find the Collection, or shows it without the
  // requested parent. `placing` already ends with a full stop, so the second sentence follows
  // directly.
  co_return new_space_mutation_failure(
      context,
      fmt::format("{} An empty Collection may remain at the workspace root because cleanup failed: {}", placing, *cleanup));
}

}  // namespace ql::workspace
