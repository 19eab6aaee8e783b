#pragma once
// The one writer of final live transcript lines. Each line is stored twice
// as it arrives: appended to the `transcript` column of the recording's row
// (lines joined by LF, none after the last) and to "transcript.txt" in the
// recording's folder (every line followed by LF).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::transcription {

inline constexpr const char* kTranscriptSidecarName = "transcript.txt";

// "[{label}] {text}"
std::string format_transcript_line(std::string_view label, std::string_view trimmed_text);

// The lines one store refused while the other may have taken them (a full
// disk refuses the database's pages before a short append to the sidecar),
// oldest first: written ahead of the next line, so that once there is room
// again the row and "transcript.txt" hold the same lines in the same order.
struct PendingTranscriptLines {
  std::vector<std::string> row;
  std::vector<std::string> sidecar;
  bool empty() const { return row.empty() && sidecar.empty(); }
};
// How many lines either list keeps; past it the oldest are dropped (logged).
inline constexpr std::size_t kPendingTranscriptLinesCap = 20'000;

// Trims `text` (Unicode white space); a blank text stores nothing and gives
// false. Otherwise appends the line to the row with one statement (a row
// that does not exist changes nothing and still counts as success), then,
// on the blocking pool, creates `folder` and appends the line and an LF to
// its sidecar. Returns whether the database statement succeeded; a sidecar
// failure is logged and never changes the result. Without `pending` neither
// store is rolled back or retried; with it, a store's earlier refused lines
// go first in the same write and a refused write keeps its lines there for
// the next call. Concurrent appends each land whole; callers that need line
// order await each append before the next.
Task<bool> append_final_transcript_line(std::string recording_id, std::string label, std::string text,
                                        db::Database database, std::filesystem::path folder,
                                        PendingTranscriptLines* pending = nullptr);

// Writes the lines `pending` holds (as the next append would) and gives
// whether nothing is left pending.
Task<bool> write_pending_transcript_lines(std::string recording_id, db::Database database,
                                          std::filesystem::path folder, PendingTranscriptLines& pending);

}  // namespace ql::transcription
