#pragma once
// The end of a dictation snippet whose audio could not be saved: no
// whole-clip pass can run, so the snippet keeps whatever streamed or stored
// transcript there is, its row records the "audio_save_failed" outcome, and
// the front end is told the dictation session is over.

#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "platform/app_handle.hpp"

namespace ql::dictation {

// Never fails: every database failure is logged and the event
// "dictation-session-finalized" is emitted last in every case. Without a
// database only the warning and the event remain.
Task<void> persist_dictation_outcome(platform::AppHandle app, std::optional<std::string> streamed_transcript,
                                     std::string snippet_id, std::string backend);

}  // namespace ql::dictation
