#pragma once
// The end of a dictation snippet whose audio could not be saved: no
// whole-clip pass can run, so the snippet keeps whatever streamed or stored
// transcript there is, its row records the "audio_save_failed" outcome, and
// the front end is told the dictation session is over.

#include <optional>
#include <string>

#include "core/recorder_app.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"

namespace ql::dictation {

// Never fails: every database failure is logged and the event
// "dictation-session-finalized" is emitted last in every case. Without a
// database (null) only the warning and the event remain.
Task<void> persist_dictation_outcome(RecorderApp app, std::shared_ptr<db::Database> database,
                                     std::optional<std::string> streamed_transcript, std::string snippet_id,
                                     std::string backend);

}  // namespace ql::dictation
