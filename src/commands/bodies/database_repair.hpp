#pragma once
// Body of repair_database: the rebuild of the library's full-text index.

#include <string>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// Rebuilds the full-text index (db::repair_fts) with the database of the
// managed state "db"; replies "Database repaired successfully" or the
// engine's text. Logs "Starting database repair..." and, on success,
// "Database repair complete" at info level.
Task<Result<std::string>> repair_database(Call& call);

}  // namespace ql::commands::bodies
