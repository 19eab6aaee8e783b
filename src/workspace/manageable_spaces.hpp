#pragma once
// A few Collections of the selected workspace in one query, with what
// creation, the move and the sharing commands need to know of each: the
// Collection as the front end sees it, its hosted ids, whether the
// signed-in user owns it, and whether its place in the hierarchy is
// visible to the user.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/workspace_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "workspace/access_rows.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kManageableSpacesOperation = "QuilloryRecorder_ManageableSpaces";
extern const std::string_view kManageableSpacesQuery;

struct ManageableSpace {
  // Its recordings are not asked for: the counts are unknown (null).
  CloudFolder space;
  // The hosted ids as read, untrimmed: the Collection's, its folder item's
  // in its parent, and the parent's.
  std::optional<std::string> publicId;
  std::optional<std::string> membershipPublicId;
  std::optional<std::string> parentPublicId;
  bool isOwner = false;
  // False for a nested Collection whose parent the user cannot see.
  bool locationVerifiable = false;
  bool operator==(const ManageableSpace&) const = default;
};

// One row; `me` is the signed-in user's id text. Pure.
ManageableSpace raw_manageable_space_to_space(RawManageableSpace row, std::string_view me);

// By Collection id text; a Collection the cloud did not return (hidden,
// gone) has no entry, and a later row with the same id wins.
using ManageableSpaces = std::unordered_map<std::string, ManageableSpace>;

// One query for `ids` (numeric id texts, already checked). The request's
// own failure text, or "Quillory could not resolve the current workspace
// user" when the reply has no `me`.
Task<Result<ManageableSpaces>> fetch_manageable_spaces(const cloud::CloudServices& cloud,
                                                       const cloud::WorkspaceRequestContext& context,
                                                       std::vector<std::string> ids);

// The entry for `id`, or null.
const ManageableSpace* find_space(const ManageableSpaces& spaces, std::string_view id);

}  // namespace ql::workspace
