// Both commands change one process-wide value and return at once, without waiting for the loop or
// stream that reads it.
#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/bodies/process_signals.hpp"

#include "app/process_signals.hpp"
#include "core/logger.hpp"

namespace ql::commands::bodies {

void clear_meeting_recorded_latch(Call&) {
  QL_INFO("[MeetingDetect]", "recorded-meeting latch clear requested (bot takeover retire)");
  app::recorded_meeting_latch_clear_requested().store(true);
}

void stop_quillory_bot_transcript(Call&) { app::bot_transcript_stream_generation().fetch_add(1); }

}  // namespace ql::commands::bodies
