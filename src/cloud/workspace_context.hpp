#pragma once
// The workspace selector that every cloud workspace request carries as its
// first member "context": which workspace (its organisation key) and which
// cloud environment.

#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace ql::cloud {

struct CloudWorkspaceContext {
  std::string workspace_id;  // the organisation key of the selected workspace
  std::optional<bool> use_staging;
  std::optional<bool> use_local;
  bool operator==(const CloudWorkspaceContext&) const = default;
};

// The array form may stop after the workspace id or after "useStaging".
inline auto json_declaration(std::type_identity<CloudWorkspaceContext>) {
  using namespace ql::json::decl;
  return record<CloudWorkspaceContext>("CloudWorkspaceContext",
                                       field("workspaceId", &CloudWorkspaceContext::workspace_id),
                                       field("useStaging", &CloudWorkspaceContext::use_staging, defaulted),
                                       field("useLocal", &CloudWorkspaceContext::use_local, defaulted));
}

// The environment a context selects: "local" when useLocal is true, else
// "staging" when useStaging is true, else "production" (a flag that is not
// set counts as false).
std::string_view workspace_environment(const CloudWorkspaceContext& context);

}  // namespace ql::cloud

QL_JSON_EXTERN_READERS(ql::cloud::CloudWorkspaceContext);
