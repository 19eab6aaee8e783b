#pragma once
// Moving a Collection under another one or to the workspace root. The
// cloud keeps a Collection's place as a folder item of its parent: a move
// under a parent is one POST of such an item, a move to the root one
// DELETE of it. Other clients move the same Collections at the same time,
// so the write is surrounded by reads: the destination's parent chain is
// walked before and after (the destination must not lie inside the moved
// Collection), and the Collection's parent is read back and compared with
// the one asked for. Where the place cannot be confirmed nothing is moved
// back (that could undo someone's newer move): the reply says what was
// found.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/collection_requests.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
struct RawRestFolderItemCreated;
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kCollectionParentOperation = "QuilloryRecorder_CollectionParent";
extern const std::string_view kCollectionParentQuery;
// The most parent queries one walk makes.
inline constexpr std::size_t kParentChainLimit = 256;

// Walks up from `destination_id`, one query a step, to the workspace root;
// fails when it meets `moved_id` ("A Collection cannot be moved inside
// itself or one of its children"), a repeated id, a hidden parent, or more
// than kParentChainLimit steps.
Task<Result<void>> verify_parent_chain(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                       std::string moved_id, std::string destination_id);

// The Collection's current parent id (none: the workspace root).
Task<Result<std::optional<std::string>>> read_space_parent(const cloud::CloudServices& cloud,
                                                           const cloud::WorkspaceRequestContext& context,
                                                           std::string space_id);

// Success when the Collection's parent is `expected` now.
Task<Result<void>> confirm_space_parent(const cloud::CloudServices& cloud,
                                        const cloud::WorkspaceRequestContext& context, std::string space_id,
                                        std::optional<std::string> expected);

// The POST's reply must name the moved Collection placed in the
// destination: "Quillory returned a mismatched Collection move" otherwise.
Result<void> verify_moved_space_item(const cloud::RawRestFolderItemCreated& reply, std::string_view moved_id,
                                     std::string_view moved_public_id, std::string_view destination_id);

// Places the Collection under `parent_id` (none: the root), then confirms
// the place by reading it back; the read-back decides, whatever the write
// answered (a write applied but answered badly still succeeds).
Task<Result<void>> relocate_space(const cloud::CloudServices& cloud, const cloud::WorkspaceRequestContext& context,
                                  std::string space_id, std::optional<std::string> parent_id);

// move_quillory_space.
Task<Result<SpaceMutationResult>> move_space(const cloud::CloudServices& cloud, cloud::MoveQuillorySpaceRequest request);

}  // namespace ql::workspace
