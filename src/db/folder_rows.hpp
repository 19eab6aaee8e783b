#pragma once
// The rows of one recording folder: read them all for a folder move, or send
// them back to the main collection when the folder is removed.

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"

namespace ql::db {

// Every row whose folder_id is `folder_id`, newest created first, with its
// tags. Fails with the engine's message.
Task<Result<std::vector<Recording>>> list_folder_recordings(const Database& db, std::string folder_id);

// In one statement: every row of the folder gets no folder and an explicit
// assignment mark (so the folder is not inferred again from its paths).
// Gives the number of rows changed.
Task<Result<std::int64_t>> detach_folder_recordings(const Database& db, std::string folder_id);

}  // namespace ql::db
