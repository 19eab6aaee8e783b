#pragma once
// Bodies of the library's searches and folder listings. Each takes the
// database as its managed state "db" (declared first in the command table)
// and replies an array of Recording objects, or the engine's text.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "query" and "limit": the recordings of db::search_all_recordings, with
// the ids of the project folders whose name, description, folder name and
// id hold every lower-cased word of the query (none when the storage
// preferences cannot be read), as an array of Recording objects.
Task<Result<nlohmann::ordered_json>> search_all_recordings(Call& call);

// The plain searches: "query" used as a LIKE substring of title, notes or
// transcript exactly as typed ("%" and "_" act as wildcards), "limit" as
// given; newest first, archived rows included (db::search_*_by_text).
Task<Result<nlohmann::ordered_json>> search_snippets(Call& call);
Task<Result<nlohmann::ordered_json>> search_recordings(Call& call);
Task<Result<nlohmann::ordered_json>> search_recordings_in_main_folder(Call& call);
// "folderId", "query", "limit".
Task<Result<nlohmann::ordered_json>> search_recordings_in_folder(Call& call);

// The folder listings: recordings without transcript and notes, newest
// first, archived ones included.
Task<Result<nlohmann::ordered_json>> list_recordings_in_main_folder(Call& call);
// "folderId", "limit".
Task<Result<nlohmann::ordered_json>> list_recordings_in_folder(Call& call);

}  // namespace ql::commands::bodies
