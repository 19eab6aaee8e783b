#pragma once
// The one writer of final live transcript lines. Each line is stored twice
// as it arrives: appended to the `transcript` column of the recording's row
// (lines joined by LF, none after the last) and to "transcript.txt" in the
// recording's folder (every line followed by LF).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::transcription {

inline constexpr const char* kTranscriptSidecarName = "transcript.txt";

// "[{label}] {text}"
std::string format_transcript_line(std::string_view label, std::string_view trimmed_text);

// Trims `text` (Unicode white space); a blank text stores nothing and gives
// false. Otherwise appends the line to the row with one statement (a row
// that does not exist changes nothing and still counts as success), then,
// on the blocking pool, creates `folder` and appends the line and an LF to
// its sidecar. Returns whether the database statement succeeded; a sidecar
// failure is logged and never changes the result. Neither store is rolled
// back or retried. Concurrent appends each land whole; callers that need
// line order await each append before the next.
Task<bool> append_final_transcript_line(std::string recording_id, std::string label, std::string text,
                                        db::Database database, std::filesystem::path folder);

}  // namespace ql::transcription
