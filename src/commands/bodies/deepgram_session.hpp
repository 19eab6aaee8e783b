#pragma once
// The front end's own Deepgram live session: seven commands that open one
// session (with the defaults or given options), push raw audio bytes to it,
// keep it alive, report how much audio it has been sent, say whether one is
// open, and close it. The session's receiver reports transcripts and status
// as "deepgram-*" events; the commands emit none themselves.
//
// At most one session exists, in one process-wide slot (kept in the
// application's managed state, made on first use). Every command holds the
// slot's fair lock for its whole run, so the commands run one after another
// in the order they asked, and audio chunks leave in that order.

#include <optional>

#include "commands/command.hpp"
#include "core/nlohmann.hpp"

namespace ql::commands::bodies {

Task<Result<void>> start_deepgram_session(Call& call);
// Arguments (all optional, null counts as absent): model, language,
// sampleRate, interimResults, diarize, keyterms, autoDetectLanguage,
// utteranceEndMs.
Task<Result<void>> start_deepgram_session_with_config(Call& call);
// audioData: the bytes, as an array of integers 0 to 255.
Task<Result<void>> send_audio_to_deepgram(Call& call);
Task<Result<void>> send_deepgram_keepalive(Call& call);
// Seconds of audio sent; null when the session's sample rate is 0.
Task<Result<std::optional<double>>> get_deepgram_audio_duration(Call& call);
Task<bool> is_deepgram_session_active(Call& call);
Task<Result<void>> close_deepgram_session(Call& call);

}  // namespace ql::commands::bodies
