#pragma once
// Bodies of the commands that record how a dictation ended on its snippet:
// the final text (save_dictation_snippet_result) and the outcome merged
// into the snippet's debug metadata (save_dictation_snippet_outcome). Both
// take the database as their managed state "db" (declared first in the
// command table) and reply null or the database's error text. An id
// without a snippet row is no error: nothing is written.

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// "recordingId", "status", "stage", "code"?, "message", "backend"?,
// "incrementRetryCount"? (false when absent).
Task<Result<void>> save_dictation_snippet_outcome(Call& call);
// "recordingId", "notes", "sourceApp"?, "dictationTone"?: stores the text;
// a text that is not blank also records the plain success outcome, unless
// the snippet already holds a "succeeded_with_warning" one.
Task<Result<void>> save_dictation_snippet_result(Call& call);

}  // namespace ql::commands::bodies
