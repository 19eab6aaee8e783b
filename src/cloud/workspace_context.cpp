/*
 * Turns the two optional flags of a workspace context into an environment name and instantiates
 * that context's JSON readers.
 */
#include "cloud/workspace_context.hpp"

namespace ql::cloud {

std::string_view workspace_environment(const CloudWorkspaceContext& context) {
  if (context.use_local.value_or(false)) return "local";
  if (context.use_staging.value_or(false)) return "staging";
  return "production";
}

}  // namespace ql::cloud

QL_JSON_INSTANTIATE_READERS(ql::cloud::CloudWorkspaceContext);
