#pragma once
// Conditional writes of a recording's `transcript` column, for writers that
// must never replace more text with less (the live transcript's safety
// nets): the stored value is read and replaced in one write transaction, so
// two such writers cannot undo each other.

#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::db {

// Sets the transcript of recording `id` to `text` when `replaces(stored)`
// (the stored value; none for NULL) says so. Gives whether it was set; no
// row with the id sets nothing and is no error.
Task<Result<bool>> set_recording_transcript_if(const Database& db, std::string id, std::string text,
                                               std::function<bool(const std::optional<std::string>&)> replaces);

// The five transcript columns a re-transcription replaces, in one
// statement: `transcript`, `transcription_provider`, `transcription_model`
// (NULL for none), `diarization_mode`, and `diarization_model` set to NULL.
// Gives the rows changed (0 when no row has the id).
Task<Result<std::int64_t>> replace_retranscribed_transcript(const Database& db, std::string id, std::string text,
                                                            std::string provider, std::optional<std::string> model,
                                                            std::string diarization_mode);

}  // namespace ql::db
