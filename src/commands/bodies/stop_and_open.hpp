#pragma once
// Body of stop_and_open_latest: stops the recording in progress through the
// stop flow, gives its folder and audio a moment to settle, then announces
// it ("recording-finished" with its id and folder) and asks the front end
// to open it ("open-recording"). Opening is left to whoever listens.

#include <chrono>
#include <string>

#include "commands/command.hpp"
#include "core/runtime.hpp"

namespace ql::commands::bodies {

// How long the stopped recording is given before it is announced, and the
// one extra wait when its "audio.wav" is not there yet.
inline constexpr std::chrono::milliseconds kStopAndOpenSettle{200};
inline constexpr std::chrono::milliseconds kStopAndOpenAudioWait{500};

// Replies the stopped recording's id. Errors: "No active recording to
// stop"; the stop flow's text; the folder lookup's text; "Recording {} not
// found" when the folder does not exist (the recording is stopped then).
Task<Result<std::string>> stop_and_open_latest(Call& call);

}  // namespace ql::commands::bodies
