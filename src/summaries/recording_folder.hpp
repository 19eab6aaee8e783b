#pragma once
// The folder a recording's summary, notes and transcript files live in when
// the library can say: the folder its row names, else the folder under the
// application data folder's "recordings" that bears its id.

#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

// The row's folder when the library is open and has the row; otherwise
// <application data>/recordings/<id>. The fallback is made only for an id
// that is one plain folder name and only under a known application data
// folder, so an id from outside never leads elsewhere (and never to the
// current folder). Errors: check_folder_name's text for such an id, or
// "Failed to get app data dir: ..." without a data folder.
Task<Result<std::filesystem::path>> recording_dir_or_fallback(const SummariesServices& services,
                                                              std::string recording_id);

}  // namespace ql::summaries
