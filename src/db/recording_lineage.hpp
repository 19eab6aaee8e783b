#pragma once
// New recordings made from others (the halves of a split, the result of a
// merge): the row with its lineage and transcription columns, which the
// plain insert does not write.

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/recording.hpp"

namespace ql::db {

// Writes a new row (never replacing one: an existing id fails with
// "Recording <id> already exists") together with merged_from_ids,
// split_from_id, transcription_provider, transcription_model,
// diarization_mode, diarization_model and cloud_capture_mode, and its tags,
// in one transaction: the row is there whole or not at all.
Task<Result<void>> insert_derived_recording(const Database& db, Recording recording);

}  // namespace ql::db
