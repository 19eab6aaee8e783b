#pragma once
// Bodies of the transcript and notes commands: a recording's structured
// transcript (transcript.json and its four renderings) in its transcript
// folder, kept in step with the row's transcript column; its notes file
// under the application data folder; and the two safety nets that keep the
// lines the front end showed live.
//
// The file work runs on the blocking pool, under the files' locks
// (transcription/transcript_files.hpp); a transcript.json or sidecar that
// exists but cannot be read is never written over: the command fails with
// the read error and leaves every file as it was.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId": {"json", "srt", "vtt", "text", "markdown"} of the
// transcript, or {} (with a warning) when it cannot be loaded.
Task<Result<nlohmann::ordered_json>> load_transcript(Call& call);
// "recordingId", "transcriptSegments": replaces the transcript with the
// elements that carry a text, each timed from its words after the one
// before; then stores the plain text in the row (a database failure is only
// logged).
Task<Result<void>> save_transcript(Call& call);
// "recordingId", "text", "source", "timestamp": appends one segment to the
// stored transcript (a new one when there is none) and stores the plain
// text in the row.
Task<Result<void>> append_transcript_segment(Call& call);
// "recordingId": the notes text, or "" when there is none or it cannot be
// read.
Task<Result<std::string>> load_notes(Call& call);
// "recordingId", "notes": replaces the notes file.
Task<Result<void>> save_notes(Call& call);
// "recordingId", "segments": true when the lines were written as the
// folder's transcript.txt (once: a sidecar with text is kept) and, when
// the row's transcript is blank, as the transcript.
Task<Result<bool>> flush_live_transcript(Call& call);
// "recordingId", "segments": true when the lines were written as
// transcript.canonical.txt because they are more than it held; the row's
// transcript takes them when it holds fewer non-blank lines.
Task<Result<bool>> flush_canonical_live_transcript(Call& call);

}  // namespace ql::commands::bodies
