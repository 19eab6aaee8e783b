/*
 * Converts the cloud's Collection rows into front-end records and builds the replies for a
 * Collection change that did not go through. Listed rows and mutation rows share one template for
 * their common fields, and a listed row then gains its count and memberships. Whole lists become a
 * table keyed by the converted id, from which a caller can take entries out one by one. Rows
 * arrive by value, so their strings can be moved on instead of copied.
 */
#include "workspace/folder_conversions.hpp"

#include <utility>

#include "cloud/cloud_id.hpp"
#include "cloud/environment.hpp"
#include "cloud/workspace_context.hpp"

namespace ql::workspace {

namespace {

std::optional<CloudFolderParent> parent_of(std::optional<RawFolderContainedIn>& contained_in) {
  if (!contained_in || !contained_in->parent) return std::nullopt;
  return CloudFolderParent{cloud::cloud_id_text(contained_in->parent->id), std::move(contained_in->parent->name)};
}

// The members a listed row and a mutation's row share.
template <class Row>
CloudFolder folder_basics(Row& row) {
  // The strings are moved out of the caller's row, so these fields are spent afterwards. `items`
  // and `items_aggregate` are not touched here, which lets raw_folder_to_folder read them from the
  // same row later.
  CloudFolder folder;
  folder.id = cloud::cloud_id_text(row.id);
  folder.publicId = std::move(row.public_id);
  folder.name = std::move(row.name);
  folder.permission = std::move(row.permission);
  folder.creatorId = cloud::cloud_id_text(row.creator_id);
  folder.createdAt = std::move(row.created_at);
  folder.updatedAt = std::move(row.updated_at);
  folder.isSubfolder = row.is_subfolder.value_or(false);
  folder.parent = parent_of(row.contained_in);
  return folder;
}

// The list queries fetch at most this many memberships per Collection.
constexpr std::uint64_t kPreviewMemberships = 3;

}  // namespace

std::optional<SpaceRecordingMembership> folder_item_to_membership(const RawFolderItem& item) {
  if (!item.call) return std::nullopt;
  const auto& recording_id = item.interview_id ? *item.interview_id : item.call->id;
  return SpaceRecordingMembership{cloud::cloud_id_text(item.id), cloud::cloud_id_text(recording_id),
                                  item.call->public_id};
}

CloudFolder raw_folder_to_folder(RawFolder row) {
  CloudFolder folder = folder_basics(row);
  if (row.items_aggregate.aggregate) {
    const std::uint64_t count = row.items_aggregate.aggregate->count;
    folder.itemCount = count;
    folder.recordingCount = count;
    // With a count of 3 the preview can hold every membership; with 4 at least one is left out, so
    // the list is marked incomplete.
    folder.recordingMembershipsComplete = count <= kPreviewMemberships;
  }
  for (const auto& item : row.items) {
    if (auto membership = folder_item_to_membership(item)) folder.recordings.push_back(std::move(*membership));
  }
  return folder;
}

CloudFolder raw_space_to_space(RawSpace row) { return folder_basics(row); }

FolderTable folder_table_by_id(std::vector<RawFolder> rows) {
  FolderTable table;
  table.reserve(rows.size());
  for (auto& row : rows) {
    auto folder = raw_folder_to_folder(std::move(row));
    // The key needs its own copy, taken before the folder is moved into the table with its id.
    auto id = folder.id;
    table.insert_or_assign(std::move(id), std::move(folder));
  }
  return table;
}

std::optional<CloudFolder> take_folder_by_id(FolderTable& table, std::string_view id) {
  auto it = table.find(std::string(id));
  if (it == table.end()) return std::nullopt;
  // The value has to be moved out first, because erase destroys the element and invalidates the
  // iterator.
  auto folder = std::move(it->second);
  table.erase(it);
  return folder;
}

SpaceMutationResult signed_out_space_mutation(const cloud::CloudWorkspaceContext& context, std::string message) {
  SpaceMutationResult result;
  result.workspaceId = context.workspace_id;
  result.environment = std::string(cloud::workspace_environment(context));
  result.message = std::move(message);
  return result;
}

SpaceMutationResult new_space_mutation_failure(const cloud::WorkspaceRequestContext& context, std::string message) {
  SpaceMutationResult result;
  result.authenticated = true;
  // A resolved context names the workspace by its organization key; signed_out_space_mutation has
  // just the request's own workspace id to give back.
  result.workspaceId = context.organization_key;
  result.environment = std::string(cloud::environment_name(context.environment));
  result.message = std::move(message);
  return result;
}

}  // namespace ql::workspace
