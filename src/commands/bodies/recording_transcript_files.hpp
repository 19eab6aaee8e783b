#pragma once
// Bodies of the plain transcript file commands: replace, extend and load
// the plain transcript of a recording whose row exists (its folder comes
// from the row; there is no fallback folder).

#include <string>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId", "transcript": replaces the folder's transcript.txt.
Task<Result<void>> save_recording_transcript_file(Call& call);
// "recordingId", "transcriptChunk": appends the chunk to transcript.txt.
Task<Result<void>> append_recording_transcript_file(Call& call);
// "recordingId": the best plain transcript of the folder (the hosted
// snapshot when it has text, else transcript.txt, else transcript.srt), or
// "" when there is none.
Task<Result<std::string>> load_recording_transcript_file(Call& call);

}  // namespace ql::commands::bodies
