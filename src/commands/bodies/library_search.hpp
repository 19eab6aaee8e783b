#pragma once
// The library's combined search command.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "query" and "limit": the recordings of db::search_all_recordings, with
// the ids of the project folders whose name, description, folder name and
// id hold every lower-cased word of the query (none when the storage
// preferences cannot be read), as an array of Recording objects.
Task<Result<nlohmann::ordered_json>> search_all_recordings(Call& call);

}  // namespace ql::commands::bodies
