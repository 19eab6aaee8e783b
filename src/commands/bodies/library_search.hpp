#pragma once
// Bodies of the library's searches and folder listings. Each takes the
// database as its managed state "db" (declared first in the command table)
// and replies a list of Recordings, or the engine's text.

#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/recording.hpp"

namespace ql::commands::bodies {

// "query" and "limit": the recordings of db::search_all_recordings, with
// the ids of the project folders whose name, description, folder name and
// id hold every lower-cased word of the query (none when the storage
// preferences cannot be read).
Task<Result<std::vector<db::Recording>>> search_all_recordings(Call& call);

// The plain searches: "query" used as a LIKE substring of title, notes or
// transcript exactly as typed ("%" and "_" act as wildcards), "limit" as
// given; newest first, archived rows included (db::search_*_by_text).
Task<Result<std::vector<db::Recording>>> search_snippets(Call& call);
Task<Result<std::vector<db::Recording>>> search_recordings(Call& call);
Task<Result<std::vector<db::Recording>>> search_recordings_in_main_folder(Call& call);
// "folderId", "query", "limit".
Task<Result<std::vector<db::Recording>>> search_recordings_in_folder(Call& call);

// The folder listings: recordings without transcript and notes, newest
// first, archived ones included.
Task<Result<std::vector<db::Recording>>> list_recordings_in_main_folder(Call& call);
// "folderId", "limit".
Task<Result<std::vector<db::Recording>>> list_recordings_in_folder(Call& call);

}  // namespace ql::commands::bodies
