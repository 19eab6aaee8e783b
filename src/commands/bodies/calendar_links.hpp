#pragma once
// Bodies of the commands that link a recording to a calendar invite and
// suggest invites to link. Each takes the database as its managed state
// "db" (declared first in the command table) and replies JSON or the
// database's error text. The candidates come from the machine's local
// calendars (meeting::local_calendar_events), which give none here.

#include "core/nlohmann.hpp"

#include "commands/command.hpp"
#include "core/runtime.hpp"
#include "db/recording.hpp"

namespace ql::commands::bodies {

// "recordingId", "event": stores the invite on the recording; null.
Task<Result<void>> link_recording_to_calendar_event(Call& call);
// "recordingId": clears the link; the updated recording.
Task<Result<db::Recording>> unlink_recording_from_calendar_event(Call& call);
// "recordingId", "limit" (8 when absent; within 1..24): the ranked invites
// within three hours of the recording; [] for a snippet or a missing row.
Task<Result<nlohmann::ordered_json>> list_meeting_link_candidates(Call& call);
// "recordingId": the invite to merge the recording into. None is offered on
// this platform (see the body): the reply is null once the row is read.
Task<Result<void>> suggest_meeting_merge(Call& call);

}  // namespace ql::commands::bodies
