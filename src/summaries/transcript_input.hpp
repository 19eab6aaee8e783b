#pragma once
// The transcript a language-model prompt is built from: the longer of the
// recording folder's transcript file and the database's transcript column.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "summaries/summaries_services.hpp"

namespace ql::summaries {

inline constexpr const char* kTranscriptSrtFile = "transcript.srt";
inline constexpr const char* kTranscriptTextFile = "transcript.txt";

// The captions of a SubRip file as one line: lines split at line feeds (a
// carriage return before one belongs to the line end) and trimmed; empty
// lines, lines holding "-->" and lines that are an unsigned 32-bit decimal
// number (optionally after one "+") dropped; the rest joined by one space.
// Pure.
std::string srt_to_text(std::string_view content);

// The folder's text ("transcript.srt" through srt_to_text when it exists,
// else "transcript.txt") and the row's transcript column, each trimmed;
// the longer one in bytes wins, the file's on a tie. The folder is the
// row's, else <application data>/recordings/<id> for an id that is a plain
// folder name. Errors: "Failed to read transcript: <reason>" for an
// existing file that cannot be read, "No transcript found for recording
// <id>" when neither holds text. A failed database read is logged and
// leaves the file to decide. Writes nothing; safe to run concurrently.
Task<Result<std::string>> load_transcript_for_llm(const SummariesServices& services, std::string recording_id);

}  // namespace ql::summaries
