#pragma once
// Bodies of the library's row commands: creating and reading recordings,
// editing them, and the favourite and recent lists. Each takes the
// database as its managed state "db" (declared first in the command table,
// so a closed database fails before any argument is read), runs the
// queries of db/library_lists.hpp, db/recording_queries.hpp and
// db/recording_edits.hpp, and replies null, one Recording or a list of
// them; a database failure replies the engine's text unchanged.

#include <optional>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/recording.hpp"

namespace ql::commands::bodies {

// "recording": stored as received (replacing a row with the same id), its
// tag links replaced by its tags.
Task<Result<void>> create_recording(Call& call);
// "id": the recording of any kind, archived or not, with its tags; null.
Task<Result<std::optional<db::Recording>>> get_recording(Call& call);
// "eventId": the recording (never a snippet) of the calendar event; null.
Task<Result<std::optional<db::Recording>>> get_recording_by_event(Call& call);
// "limit", "offset": the page of recordings that are not archived.
Task<Result<std::vector<db::Recording>>> list_recordings(Call& call);
// "start", "end" (RFC 3339, any offset; parsed in that order, a text that
// is not one fails with the parser's text before any query), "limit".
Task<Result<std::vector<db::Recording>>> list_recordings_by_date_range(Call& call);
Task<Result<std::vector<db::Recording>>> list_snippets_by_date_range(Call& call);

// "recording": writes the record's columns back (visited_at, title, ...),
// keeping the stored transcript and notes where the record does not carry
// them (db::recording_update_from_value); a record that changes nothing
// but the title (a rename) updates the title alone.
Task<Result<void>> update_recording(Call& call);
// "recordingId", "notes": replaces the notes only.
Task<Result<void>> update_recording_notes(Call& call);

// Every favourite (snippets and archived ones too), latest visited first.
Task<Result<std::vector<db::Recording>>> get_favorite_recordings(Call& call);
// "limit": recordings (not snippets) by latest visit.
Task<Result<std::vector<db::Recording>>> get_recent_recordings(Call& call);
// "id": flips the favourite mark; an unknown id changes nothing.
Task<Result<void>> toggle_favorite(Call& call);

}  // namespace ql::commands::bodies
