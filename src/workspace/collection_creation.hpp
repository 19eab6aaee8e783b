#pragma once
// Creating a Collection at the workspace root or inside one the user owns.
// The insert carries no parent, so a nested Collection is placed with the
// move's relocate_space afterwards; when that fails the new Collection is
// deleted again, so that no empty one is left at the root, and the user is
// told what happened (also when that clean-up failed).

#include <string_view>

#include "cloud/collection_requests.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "workspace/collection_records.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::workspace {

inline constexpr std::string_view kCreateSpaceOperation = "QuilloryRecorder_CreateSpace";
extern const std::string_view kCreateSpaceQuery;

// The insert object: exactly {"name", "permission"}.
nlohmann::json collection_create_body(std::string_view name, std::string_view permission);

// create_quillory_space. A failed insert is a command failure that advises
// refreshing before another try (the cloud may have made the row anyway);
// nothing is deleted then.
Task<Result<SpaceMutationResult>> create_space(const cloud::CloudServices& cloud,
                                               cloud::CreateQuillorySpaceRequest request);

}  // namespace ql::workspace
