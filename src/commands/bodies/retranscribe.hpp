#pragma once
// The front end's way into re-transcription: retranscribe_recording runs
// the pipeline for one recording (the configured engine, with its events);
// for a dictation snippet it is a retry with the dictation engine whose
// progress and outcome go on the snippet's row, each change announced with
// "snippets-updated". One run per recording at a time: a second call while
// one runs is refused.

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId": null once the new transcript is saved; otherwise the
// pipeline's error text, "Transcription is already running for this
// recording", or the database's text when a snippet outcome cannot be
// recorded.
Task<Result<void>> retranscribe_recording(Call& call);

}  // namespace ql::commands::bodies
