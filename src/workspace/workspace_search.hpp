#pragma once
// search_quillory_workspace: one page of the whole workspace's search
// (recordings, people, companies and Collections), from the cloud's REST
// search "search/results", passed through in the server's order with its
// paging cursor and its report on the index's freshness.

#include <cstdint>

#include "cloud/cloud_services.hpp"
#include "cloud/search_requests.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "net/form_query.hpp"
#include "workspace/workspace_search_replies.hpp"

namespace ql::workspace {

// The page size asked for: `limit` (20 when absent) within 1 to 50.
std::uint32_t workspace_search_page_size(std::optional<std::uint32_t> limit);

// The query pairs, in order: query (trimmed), limit, includeDebug, orderBy,
// one "type" per kind (all four when the list is empty), and the cursor
// when it is not blank (sent as given).
net::FormPairs build_workspace_search_query(const cloud::SearchQuilloryWorkspaceRequest& request);

// Fails on a blank query before anything else; signed out, an empty page
// with the index's status "unknown" and nothing sent.
Task<Result<WorkspaceSearchReply>> search_workspace(cloud::CloudServices cloud,
                                                    cloud::SearchQuilloryWorkspaceRequest request);

}  // namespace ql::workspace
