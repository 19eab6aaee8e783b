#include "auth/workspace_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/summary_template_cache.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

NeighbourCalls neighbour_calls(platform::AppHandle app) {
  NeighbourCalls calls;
  calls.current_workspace = [app]() mutable {
    return cloud::current_cloud_scope(cloud::wired_cloud_services(app)->environment);
  };
  calls.resolve_workspace = [app](cloud::CloudWorkspaceContext workspace) mutable -> Task<auth::WorkspaceContextOutcome> {
    co_return co_await auth::resolve_workspace_context(*cloud::wired_cloud_services(app), workspace);
  };
  return calls;
}

}  // namespace ql::summaries
