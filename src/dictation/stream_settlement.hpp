#pragma once
// Stream settlement: when a warm-microphone dictation ends, its stream is
// brought to a definite end before the clip is finished. The last captured
// audio goes out (750 ms), the provider is asked for its final result
// (750 ms) and the result is awaited (1.5 s after the request), about 3 s
// at worst. When the last final already covers all audio sent, the request
// goes out in the background and nothing is awaited.
//
// Settlement never fails as a whole: every problem becomes a failure code
// and message in the outcome (with an empty transcript), and the caller
// falls back to transcribing the whole clip. A stream is settled at most
// once: settlement takes it out of the active-stream slot.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/stream_failures.hpp"

namespace ql::dictation {

inline constexpr std::chrono::milliseconds kStreamFlushLimit{750};
inline constexpr std::chrono::milliseconds kStreamFinalizeLimit{750};
inline constexpr std::chrono::milliseconds kStreamFinalResultLimit{1500};

// Settles the active stream (whatever generation started it); with none,
// the stored stream-start failure of `generation`, if any. Nothing only
// when there was neither.
Task<std::optional<DictationStreamOutcome>> settle_dictation_stream(DictationServices services,
                                                                    std::uint64_t generation);

// The primary-backend failure an outcome with a failure code stands for.
struct DictationStreamFailure {
  std::string provider_id;
  std::string code;
  std::string message;
  bool operator==(const DictationStreamFailure&) const = default;
};

// Nothing for an outcome without a code; otherwise the provider's id, the
// code and the outcome's message, or "{} streaming failed before
// producing a usable transcript." with the provider's id.
std::optional<DictationStreamFailure> dictation_stream_failure(const DictationStreamOutcome& outcome);

}  // namespace ql::dictation
