#pragma once
// Small steps the Deepgram and cloud live loops share: their process-clock
// reading, the voiced-frame test of the stall watchdog, and the buffer
// operations on 16 kHz sample buffers.

#include <string_view>
#include <vector>

#include "audio/monotonic_millis.hpp"
#include "core/clock.hpp"

namespace ql::transcription {

// A frame counts as voiced from this RMS or this peak on.
inline constexpr double kLiveVoicedRms = 0.0008;
inline constexpr double kLiveVoicedPeak = 0.01;

// Milliseconds on the process clock: from the process's start instant, or
// from now when the clock runs behind it (a test's manual clock).
audio::MonotonicMillis live_process_millis(const Clock& clock);

bool is_voiced_frame(const std::vector<float>& frame);

// Removes and returns the first `n` samples (n <= size).
std::vector<float> take_front(std::vector<float>& buffer, std::size_t n);

// Multiplies by `gain` and clamps to [-1, 1].
void scale_and_clamp(std::vector<float>& samples, float gain);

// Keeps the newest `cap` samples; logs "[{label}] Dropped {:.2}s of stale
// buffered live audio" when it dropped any.
void cap_live_buffer(std::vector<float>& buffer, std::size_t cap, std::string_view label);

}  // namespace ql::transcription
