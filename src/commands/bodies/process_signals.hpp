#pragma once
// The commands that reach a running loop through a process-wide value
// (app/process_signals.hpp) instead of a call.

#include "commands/command.hpp"

namespace ql::commands::bodies {

// Asks the meeting-detection loop to clear its recorded-meeting latch on
// its next tick.
void clear_meeting_recorded_latch(Call& call);
// Ends every bot-transcript stream running without its own cancellation
// handle, at its next check; later streams are not affected.
void stop_quillory_bot_transcript(Call& call);

}  // namespace ql::commands::bodies
