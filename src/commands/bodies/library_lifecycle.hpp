#pragma once
// Bodies of the end of a recording's life in the library: archive,
// unarchive, the archived list and delete. Each takes the database as its
// managed state "db" (declared first in the command table).
//
// Archiving and deleting refuse a recording that is in use: the one being
// recorded or started, and one with post-processing, re-transcription or an
// upload running (recordings::RecordingActivity, and the speech services'
// running re-transcriptions). The work would otherwise go on over a row or
// files that are gone, or bring an archived recording back into view.

#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/recording.hpp"

namespace ql::commands::bodies {

// Fails with a text naming the recording and what holds it when the
// recording `id` is in use (see above); `action` ("archiving", "deleting")
// goes into the text. Each source of the answer that is not managed counts
// as holding nothing. "Timeout waiting for state lock" when the recording
// state stays locked for longer than the status lock wait.
Task<Result<void>> refuse_recording_in_use(Call& call, const std::string& id, std::string_view action);

// "limit", "offset": archived recordings, most recently archived first.
Task<Result<std::vector<db::Recording>>> list_archived_recordings(Call& call);
// "id": marks it archived now (again: the time moves); an unknown id is no
// error.
Task<Result<void>> archive_recording(Call& call);
// "id": clears the mark; an unknown id is no error.
Task<Result<void>> unarchive_recording(Call& call);
// "id": deletes the row (its tag and participant links and full-text entry
// go with it; tags, participants and cloud link rows stay), then its files
// through the guarded deletion (recordings::delete_recording_storage under
// the deletable roots): the per-recording folder when its name is the id,
// else only its audio file. A row that cannot be read or a folder that
// cannot be resolved leaves the files alone; file problems are only
// logged. An unknown id is no error.
Task<Result<void>> delete_recording(Call& call);

}  // namespace ql::commands::bodies
