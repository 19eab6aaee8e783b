// Moves a Collection under another one or to the workspace root, and reads the result back before
// reporting success. The checks come first: ids, access, and a walk up the destination's ancestors
// to rule out a cycle. One REST write follows, and the parent is then read again, because other
// users may move things at the same time. When the outcome is unclear the code reports it and
// leaves the current location alone.
#define QL_LOG_TARGET "quillory_recorder_lib::workspace::collection_move"
#include "workspace/collection_move.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>
#include <vector>

#include "auth/workspace_context.hpp"
#include "cloud/cloud_id.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "cloud/rest_replies.hpp"
#include "core/text.hpp"
#include "json/value_rules.hpp"
#include "net/form_query.hpp"
#include "workspace/collection_rows.hpp"
#include "workspace/manageable_spaces.hpp"
#include "workspace/space_access.hpp"
#include "workspace/space_membership.hpp"
#include "workspace/workspace_rest.hpp"

namespace ql::workspace {

// Fetches one level of the hierarchy; `verify_parent_chain` repeats it upwards. `is_subfolder` is
// asked for along with the parent because the two together reveal a parent that exists but is not
// visible to this user.
const std::string_view kCollectionParentQuery = R"GQL(
    query QuilloryRecorder_CollectionParent($id: bigint!) {
      folder_by_pk(id: $id) {
        id
        is_subfolder
        contained_in {
          parent { id name }
        }
      }
    }
)GQL";

namespace {

// A hosted id that is blank counts as missing; otherwise it is used as read.
bool has_public_id(const std::optional<std::string>& id) { return id && !text::trim_white_space(*id).empty(); }

// Only for messages: no parent means the root, as in "expected 12, found workspace root".
std::string where_text(const std::optional<std::string>& parent) { return parent ? *parent : "workspace root"; }

// Carries the verifiable flag along with the parent id, because a missing parent alone could mean
// either the root or a parent the user cannot see.
SpaceLocation location_of(const ManageableSpace& space) {
  return SpaceLocation{space.locationVerifiable, space.space.parent ? std::optional(space.space.parent->id) : std::nullopt};
}

// Used to describe failed statuses, where an unreadable body may count as empty. The success paths
// test the body themselves.
std::string body_text(const WorkspaceRestReply& reply) { return reply.body ? *reply.body : std::string(); }

// Stage 1 of relocate_space: the one write, judged by its own answer.
Task<Result<void>> place_space(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                               const std::string& space_id, const std::optional<std::string>& parent_id) {
  // Both Collections are fetched together, so a destination that is not accessible is noticed
  // before anything is written.
  std::vector<std::string> ids{space_id};
  if (parent_id) ids.push_back(*parent_id);
  auto spaces = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, std::move(ids)));
  const auto* space = find_space(spaces, space_id);
  if (!space) co_return fail("The Collection is unavailable or you no longer have access to it");
  auto current = QL_CO_TRY(require_accessible_parent(location_of(*space)));
  // Already in place, so nothing is written; two empty values mean root to root. This precedes the
  // hosted-id checks, so those ids are required only for a real move.
  if (current == parent_id) co_return Result<void>{};
  if (!has_public_id(space->publicId)) co_return fail("Quillory did not provide a hosted ID for this Collection");

  if (parent_id) {
    const auto* parent = find_space(spaces, *parent_id);
    if (!parent) co_return fail("The destination Collection is unavailable or you no longer have access to it");
    if (!has_public_id(parent->publicId))
      co_return fail("Quillory did not provide a hosted ID for the destination Collection");
    // The destination goes into the path and the moved Collection into the body, both by hosted
    // id. The numeric ids serve to find the rows and to check the reply.
    auto sent = co_await send_workspace_rest(
        cloud, context, "POST", fmt::format("folders/{}/items", net::percent_encode_segment(*parent->publicId)),
        nlohmann::json{{"folder_id", *space->publicId}}.dump());
    if (!sent) co_return fail(fmt::format("Could not move Collection: {}", sent.error().message));
    if (!is_success_status(sent->status))
      co_return fail(auth::describe_rest_failure(sent->status, body_text(*sent), "Move Collection"));
    if (!sent->body) co_return fail(fmt::format("Invalid Collection move response: {}", sent->body.error().message));
    auto created = json::read<cloud::RawRestFolderItemCreated>(*sent->body);
    if (!created) co_return fail(fmt::format("Invalid Collection move response: {}", created.error().message));
    // A 2xx status alone is not enough: the reply must name the very Collection and destination
    // that were asked for.
    co_return verify_moved_space_item(*created, space_id, *space->publicId, *parent_id);
  }

  // Going to the root means deleting the membership that ties the Collection to its current
  // parent, so both the parent's and the membership's hosted ids are needed; the Collection's own
  // id is not part of the path.
  if (!has_public_id(space->parentPublicId)) co_return fail("Quillory did not provide the current parent hosted ID");
  if (!has_public_id(space->membershipPublicId)) co_return fail("Quillory did not provide the Collection membership ID");
  auto sent = co_await send_workspace_rest(cloud, context, "DELETE",
                                           fmt::format("folders/{}/items/{}",
                                                       net::percent_encode_segment(*space->parentPublicId),
                                                       net::percent_encode_segment(*space->membershipPublicId)),
                                           std::nullopt);
  if (!sent) co_return fail(fmt::format("Could not move Collection to workspace root: {}", sent.error().message));
  if (!is_success_status(sent->status))
    co_return fail(auth::describe_rest_failure(sent->status, body_text(*sent), "Move Collection to workspace root"));
  if (!sent->body) co_return fail(fmt::format("Invalid Collection move response: {}", sent->body.error().message));
  auto deleted = json::read<cloud::RawRestFolderItemDeleted>(*sent->body);
  if (!deleted) co_return fail(fmt::format("Invalid Collection move response: {}", deleted.error().message));
  // The reply must name the membership just addressed, otherwise the removal is not taken as
  // confirmed.
  if (deleted->id != *space->membershipPublicId) co_return fail("Quillory returned a mismatched Collection removal");
  co_return Result<void>{};
}

}  // namespace

// Walks from the destination up to its root, one request per level, and fails if it meets the
// moved Collection. Moving 5 into 9, where 9 lies in 7 and 7 in 5, visits 9, 7 and then 5, and is
// refused. Success means that a root was reached without meeting 5.
Task<Result<void>> verify_parent_chain(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                       std::string moved_id, std::string destination_id) {
  std::string current = std::move(destination_id);
  std::unordered_set<std::string> visited;
  for (std::size_t steps = 0;; ++steps) {
    // Bounds the number of requests: after kParentChainLimit levels without reaching a root the
    // walk gives up with an error.
    if (steps >= kParentChainLimit) co_return fail("The destination Collection hierarchy is too deep to move safely");
    // Tested before the request, so a destination equal to the moved Collection, or an ancestor
    // equal to it, is refused without another query.
    if (current == moved_id) co_return fail("A Collection cannot be moved inside itself or one of its children");
    // Catches a loop that does not contain the moved Collection, such as 9 in 7 and 7 in 9, which
    // would otherwise run on to the step limit.
    if (!visited.insert(current).second) co_return fail("The destination Collection already contains a hierarchy cycle");
    cloud::GraphQlOperation operation{std::string(kCollectionParentQuery), std::string(kCollectionParentOperation),
                                      nlohmann::json{{"id", current}}};
    auto reply = QL_CO_TRY(
        co_await cloud.graphql.request<ParentChainGraphQlResponse>(std::move(operation), cloud::credentials_of(context)));
    // A level that cannot be read is an error, not the end of the chain; the moved Collection
    // could be above it.
    if (!reply.folder_by_pk) co_return fail("The destination Collection hierarchy is unavailable or cannot be verified");
    const auto& folder = *reply.folder_by_pk;
    if (cloud::cloud_id_text(folder.id) != current) co_return fail("Quillory returned a mismatched Collection hierarchy");
    if (folder.contained_in && folder.contained_in->parent) {
      // The parent's id is copied out here because `folder` refers into this round's reply, which
      // is gone in the next round.
      current = cloud::cloud_id_text(folder.contained_in->parent->id);
      continue;
    }
    // Marked as nested but without a visible parent: the chain goes on where this user cannot
    // look, so a cycle cannot be ruled out. A missing flag is read as not nested.
    if (folder.is_subfolder.value_or(false))
      co_return fail("The destination Collection has a parent you cannot access, so the move cannot be verified");
    co_return Result<void>{};
  }
}

// An empty value in a successful result means the root; not being able to tell is an error.
// Callers depend on this difference.
Task<Result<std::optional<std::string>>> read_space_parent(const cloud::CloudServices& cloud,
                                                           const cloud::WorkspaceRequestContext& context,
                                                           std::string space_id) {
  // The id is copied into the list because it is needed again for the lookup below.
  auto spaces = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, {space_id}));
  const auto* space = find_space(spaces, space_id);
  if (!space) co_return fail("The moved Collection is unavailable or you no longer have access to it");
  co_return require_accessible_parent(location_of(*space));
}

// Reads the parent afresh and compares it with the expected one, where an empty `expected` stands
// for the root. A failed read is passed on as its own error, separate from a mismatch.
Task<Result<void>> confirm_space_parent(const cloud::CloudServices& cloud,
                                        const cloud::WorkspaceRequestContext& context, std::string space_id,
                                        std::optional<std::string> expected) {
  auto current = QL_CO_TRY(co_await read_space_parent(cloud, context, std::move(space_id)));
  if (current == expected) co_return Result<void>{};
  co_return fail(fmt::format("The Collection parent changed concurrently (expected {}, found {})", where_text(expected),
                             where_text(current)));
}

// Compares the kind of item, both numeric ids and the moved Collection's hosted id, so a reply
// about another item or another parent does not pass as this move.
Result<void> verify_moved_space_item(const cloud::RawRestFolderItemCreated& reply, std::string_view moved_id,
                                     std::string_view moved_public_id, std::string_view destination_id) {
  // The order matters: presence and null are tested before the ids are turned into text.
  const bool matches = reply.resource_type == "folder" && reply.legacy_folder_id &&
                       !reply.legacy_folder_id->is_null() && cloud::cloud_id_text(*reply.legacy_folder_id) == moved_id &&
                       !reply.legacy_parent_id.is_null() && cloud::cloud_id_text(reply.legacy_parent_id) == destination_id &&
                       reply.folder_id == moved_public_id;
  if (!matches) return fail("Quillory returned a mismatched Collection move");
  return {};
}

// The location read back decides, not the write's own answer. If the write reported an error but
// the Collection is found where it was wanted, for example because the reply was lost, the move
// succeeded.
Task<Result<void>> relocate_space(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                  std::string space_id, std::optional<std::string> parent_id) {
  auto placed = co_await place_space(cloud, context, space_id, parent_id);
  // Runs even when placing failed. Both steps are awaited here, so the ids that `place_space`
  // takes by reference stay alive in this frame.
  auto confirmed = co_await confirm_space_parent(cloud, context, space_id, parent_id);
  if (confirmed) co_return Result<void>{};
  // The write was accepted but the location does not match or could not be read, so only the
  // second error is worth reporting. If both steps failed, the message below joins the two.
  if (placed) co_return std::unexpected(std::move(confirmed.error()));
  co_return fail(fmt::format("{}. Quillory could not confirm the requested Collection location: {}",
                             placed.error().message, confirmed.error().message));
}

// Faults come back in two ways: malformed ids, failed lookups and an unverifiable destination
// chain are errors, while `refuse` returns a result that carries the failure and the workspace it
// concerns.
Task<Result<SpaceMutationResult>> move_space(const cloud::CloudServices& cloud, cloud::MoveQuillorySpaceRequest request) {
  auto space_id = QL_CO_TRY(json::require_numeric_id(request.space_id, "Collection ID"));
  // Stays empty for a move to the workspace root; the comparisons below treat that as a location
  // like any other.
  std::optional<std::string> destination;
  if (request.parent_collection_id)
    destination = QL_CO_TRY(json::require_numeric_id(*request.parent_collection_id, "parent Collection ID"));
  auto outcome = co_await auth::resolve_workspace_context(cloud, request.context);
  if (auto* failed = std::get_if<auth::WorkspaceContextFailed>(&outcome)) co_return fail(std::move(failed->message));
  if (std::holds_alternative<auth::WorkspaceNotAuthenticated>(outcome)) {
    co_return signed_out_space_mutation(request.context, "Sign in to Quillory to move a Collection");
  }
  const auto context = std::get<cloud::WorkspaceRequestContext>(std::move(outcome));
  const auto refuse = [&](std::string message) { return new_space_mutation_failure(context, std::move(message)); };
  // An empty destination does not equal an id, so a move to the root passes this test.
  if (destination == space_id) co_return refuse("A Collection cannot be moved inside itself");

  std::vector<std::string> ids{space_id};
  if (destination) ids.push_back(*destination);
  auto spaces = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, std::move(ids)));
  const auto* space = find_space(spaces, space_id);
  if (!space) co_return refuse("This Collection is unavailable or you no longer have access to it");
  if (!space->locationVerifiable)
    co_return refuse("This Collection has a parent you cannot access, so it cannot be moved safely");
  // Kept for the failure path, where it shows whether the Collection is still where it started.
  const auto before = QL_CO_TRY(require_accessible_parent(location_of(*space)));
  // Nothing to do: the record just read is returned as success and no write is made.
  if (before == destination) co_return new_space_mutation_result(context, space->space);
  if (destination) {
    if (!find_space(spaces, *destination))
      co_return refuse("The destination Collection is unavailable or you no longer have access to it");
    // Done before the write, so a cycle that already shows is stopped while nothing has changed. A
    // move to the root needs no such walk.
    QL_CO_TRY(co_await verify_parent_chain(cloud, context, space_id, *destination));
  }

  if (auto moved = co_await relocate_space(cloud, context, space_id, destination); !moved) {
    const auto& placing = moved.error().message;
    // A fresh read, since the failed attempt may still have changed something. If this fails too,
    // the user gets both messages.
    auto now = co_await read_space_parent(cloud, context, space_id);
    if (!now)
      co_return refuse(fmt::format(
          "The Collection move could not be confirmed, and its current location could not be read back. Dozovoza did "
          "not attempt an automatic rollback because that could overwrite a concurrent move. Refresh Collections "
          "before trying again. {}. {}",
          placing, now.error().message));
    // The Collection has not left its old place, so the plain reason is enough. Any other
    // location, even the requested destination, takes the longer message below, and no move back
    // is tried.
    if (*now == before) co_return refuse(placing);
    co_return refuse(fmt::format(
        "The Collection move could not be confirmed. Quillory's current location was preserved to avoid overwriting "
        "a newer concurrent move. Refresh Collections and try again. {}",
        placing));
  }

  // Checks again after the write, because the first walk may be outdated: while A was being moved
  // into B, someone else may have moved B into A. The parent is confirmed once more only if the
  // chain holds. By now a write may have happened, so a refusal here does not mean that nothing
  // changed.
  Result<void> settled{};
  if (destination) settled = co_await verify_parent_chain(cloud, context, space_id, *destination);
  if (settled) settled = co_await confirm_space_parent(cloud, context, space_id, destination);
  if (!settled)
    co_return refuse(fmt::format(
        "The Collection changed concurrently. Quillory's current location was preserved to avoid overwriting a newer "
        "move. Refresh Collections and try again. {}",
        settled.error().message));

  // Read again because `spaces` dates from before the move and still holds the old parent.
  auto after = QL_CO_TRY(co_await fetch_manageable_spaces(cloud, context, {space_id}));
  const auto* moved = find_space(after, space_id);
  // The Collection may have been deleted or its access withdrawn since the last check, so the
  // lookup can still come back empty.
  if (!moved) co_return refuse("The moved Collection is no longer available");
  co_return new_space_mutation_result(context, moved->space);
}

}  // namespace ql::workspace
