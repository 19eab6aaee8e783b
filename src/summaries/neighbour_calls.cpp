/*
 * Binds the cloud services to the callbacks that summaries use for workspaces, each callback
 * sharing ownership of them.
 */
#include "auth/workspace_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/summary_template_cache.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

NeighbourCalls neighbour_calls(std::shared_ptr<const cloud::CloudServices> cloud) {
  NeighbourCalls calls;
  calls.current_workspace = [cloud] { return cloud::current_cloud_scope(cloud->environment); };
  // The captured pointer lives in the callback, not the coroutine frame, so the callback must
  // outlive its running task.
  calls.resolve_workspace = [cloud](cloud::CloudWorkspaceContext workspace) -> Task<auth::WorkspaceContextOutcome> {
    co_return co_await auth::resolve_workspace_context(*cloud, workspace);
  };
  return calls;
}

}  // namespace ql::summaries
