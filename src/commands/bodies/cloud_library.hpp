#pragma once
// Bodies of the library's cloud views that read only the local database:
// the links of local recordings to cloud recordings, and the search of the
// local copy of the cloud search catalogue (no network request). Each takes
// the database as its managed state "db" (declared first in the command
// table).

#include <optional>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/links.hpp"
#include "db/search.hpp"

namespace ql::commands::bodies {

// "workspaceId", "environment" (compared exactly): every link, latest
// updated first, then the higher part.
Task<Result<std::vector<db::CloudRecordingLink>>> list_cloud_recording_links(Call& call);
// "localRecordingId", "workspaceId", "environment": the highest part that
// has a cloud recording id, else the highest part; null when none.
Task<Result<std::optional<db::CloudRecordingLink>>> get_cloud_recording_link(Call& call);
// "request" (SearchCloudSearchCatalogRequest): db::search_catalog_entries in
// the request's scope; "Cloud search catalog scope must be complete" when
// the workspace id or the user id is blank.
Task<Result<std::vector<db::CloudSearchCatalogEntry>>> search_cloud_search_catalog(Call& call);

}  // namespace ql::commands::bodies
