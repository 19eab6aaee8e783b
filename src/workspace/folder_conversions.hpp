#pragma once
// Collection rows into the front end's records. Pure and never failing:
// absent row values take their defaults, an item without a recording is
// left out. Safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/workspace_requests.hpp"
#include "workspace/collection_records.hpp"
#include "workspace/collection_rows.hpp"

namespace ql::workspace {

// The membership an item stands for, or none for an item without `call`.
// The recording id is the item's `interview_id`, else the call's id.
std::optional<SpaceRecordingMembership> folder_item_to_membership(const RawFolderItem& item);

// A listed Collection with its recording count and up to three
// memberships, complete when the count is at most three. A row without a
// count gives null counts and incomplete memberships.
CloudFolder raw_folder_to_folder(RawFolder row);

// A Collection as a mutation returned it. Its recordings were not asked
// for: the counts are null and the (empty) memberships incomplete.
CloudFolder raw_space_to_space(RawSpace row);

// Collections by their "id", converted in list order; a later row with the
// same id replaces the earlier one.
using FolderTable = std::unordered_map<std::string, CloudFolder>;
FolderTable folder_table_by_id(std::vector<RawFolder> rows);

// Removes and returns the Collection stored under `id`; none when absent.
std::optional<CloudFolder> take_folder_by_id(FolderTable& table, std::string_view id);

// A failed Collection change for a signed-in user: no Collection, the
// message, and the context's workspace and environment.
SpaceMutationResult new_space_mutation_failure(const cloud::WorkspaceRequestContext& context, std::string message);

// A Collection change refused because no one is signed in: not
// authenticated, the message, and the request's workspace and environment.
SpaceMutationResult signed_out_space_mutation(const cloud::CloudWorkspaceContext& context, std::string message);

}  // namespace ql::workspace
