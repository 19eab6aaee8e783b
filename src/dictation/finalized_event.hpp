#pragma once
// The end of a dictation whose snippet row could not be stored: the front
// end still gets "dictation-session-finalized" with the text there is.

#include <optional>
#include <string>
#include <string_view>

#include "core/recorder_app.hpp"

namespace ql::dictation {

inline constexpr std::string_view kDictationFinalizedEvent = "dictation-session-finalized";

// Emits {"id", "backend", "transcript", "sourceApp", "dictationTone",
// "settleMinWaitMs" 90, "settleQuietWindowMs" 140, "settleMaxWaitMs" 780,
// "emittedAtMs" (the clock's wall time), "hadSpeech" true}: whatever the
// backend, and with no "saveFailed" or failure keys. A failed emit is
// dropped.
void emit_dictation_finalized(const RecorderApp& app, std::string id, std::string backend, std::string transcript,
                              std::optional<std::string> source_app, std::optional<std::string> dictation_tone);

}  // namespace ql::dictation
