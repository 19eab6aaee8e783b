#pragma once
// Edits of single columns of one `recordings` row: the title (a rename),
// the notes, the archive mark's removal and the favourite mark. Each is one
// UPDATE on a pooled connection; the full-text index follows title and
// notes through the update trigger. None checks that the row exists: an id
// that names no row changes nothing and is no error (the rename reports
// whether it found the row).
//
// The `Database` passed by reference must outlive the returned task.

#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::db {

// Sets only the title (visited_at, transcript, notes and every other column
// keep their values). True when a row had the id.
Task<Result<bool>> rename_recording(const Database& db, std::string id, std::string title);
// Sets only the notes; an empty text is stored as the empty text.
Task<Result<void>> set_recording_notes(const Database& db, std::string id, std::string notes);
// Clears the archive mark: is_archived 0, archived_at NULL.
Task<Result<void>> unarchive_recording(const Database& db, std::string id);
// Flips is_favorite in one statement, so two toggles applied in turn end
// where they started.
Task<Result<void>> toggle_favorite(const Database& db, std::string id);

}  // namespace ql::db
