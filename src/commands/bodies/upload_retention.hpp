#pragma once
// What happens to a recording's local copy once its upload is verified:
// "ask", "keep" or "delete", kept under `verified_upload_local_retention`
// in "settings.json".

#include <string>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/links.hpp"

namespace ql::commands::bodies {

// The stored choice; "ask" when none is stored or the stored value is not
// one of the three. The store's text when it cannot be opened.
Result<std::string> get_verified_upload_local_retention(Call& call);
// Stores "retention" (already one of the three) and saves; the reply is the
// stored value, so the caller shows what the file now holds.
Result<std::string> set_verified_upload_local_retention(Call& call);

// The database is the managed state "db" (declared after the arguments).
// "workspaceId", "environment": the verified uploads whose local copy
// waits for a decision.
Task<Result<std::vector<db::VerifiedUploadRetentionEntry>>> list_pending_verified_upload_retention(Call& call);
// "localRecordingId", "workspaceId", "environment", "cloudRecordingId",
// "action" ("keep" or "delete"): upload::resolve_verified_upload_retention.
Task<Result<void>> resolve_verified_upload_retention(Call& call);

}  // namespace ql::commands::bodies
