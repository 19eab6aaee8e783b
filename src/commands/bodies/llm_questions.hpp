#pragma once
// The front end's commands that ask the language model about meetings:
// questions over local recordings, over one recording's transcript and over
// a live meeting, the live catch-up and the live summary. Their answers
// stream as events while they are generated.

#include <string>

#include "commands/command.hpp"

namespace ql::commands::bodies {

// Null on success; the answer exists only as the request id's token events.
Task<Result<void>> ask_local_recordings_question(Call& call);
// The whole answer.
Task<Result<std::string>> ask_transcript_question(Call& call);
Task<Result<std::string>> live_ask_question(Call& call);
// Null on success; the answer exists only as "llm-token" events.
Task<Result<void>> catch_me_up(Call& call);
Task<Result<void>> live_summarize_transcript(Call& call);

}  // namespace ql::commands::bodies
