#pragma once
// Reading a Recording back from the front end's JSON (the "recording"
// argument of create_recording and update_recording): an object keyed by
// field name, or an array in field order, as the record's declaration
// (db/recording.hpp) reads it.

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "db/recording.hpp"
#include "json/codec.hpp"

namespace ql::db {

// The Recording a JSON value holds, or the reader's error text (the field
// that is missing, or the kind of value found and the kind expected).
Result<Recording> recording_from_value(const nlohmann::json& value);

// The "recording" argument of update_recording: the record, and what the
// update keeps of the stored row. Read as recording_from_value reads it,
// except that "notes" may also be absent or null. Kept:
//  - the transcript when "transcript" is absent or null;
//  - the notes when "notes" is absent or null, and also when the record
//    carries no transcript and empty notes: the form of a list entry, whose
//    transcript and notes were never loaded.
struct RecordingUpdateArgument {
  Recording record;
  RecordingKeeps keeps;
};
Result<RecordingUpdateArgument> recording_update_from_value(const nlohmann::json& value);

// The command table's checks of the two arguments (the readers above,
// result dropped).
Result<void> check_recording_value(const nlohmann::json& value);
Result<void> check_recording_update_value(const nlohmann::json& value);

}  // namespace ql::db
