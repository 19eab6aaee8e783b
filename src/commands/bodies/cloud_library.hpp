#pragma once
// Bodies of the library's cloud views that read only the local database:
// the links of local recordings to cloud recordings, and the search of the
// local copy of the cloud search catalogue (no network request). Each takes
// the database as its managed state "db" (declared first in the command
// table).

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "workspaceId", "environment" (compared exactly): every link, latest
// updated first, then the higher part; an array of CloudRecordingLink.
Task<Result<nlohmann::ordered_json>> list_cloud_recording_links(Call& call);
// "localRecordingId", "workspaceId", "environment": the highest part that
// has a cloud recording id, else the highest part; null when none.
Task<Result<nlohmann::ordered_json>> get_cloud_recording_link(Call& call);
// "request" (SearchCloudSearchCatalogRequest): db::search_catalog_entries in
// the request's scope; "Cloud search catalog scope must be complete" when
// the workspace id or the user id is blank.
Task<Result<nlohmann::ordered_json>> search_cloud_search_catalog(Call& call);

}  // namespace ql::commands::bodies
