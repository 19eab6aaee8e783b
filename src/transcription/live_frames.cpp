#define QL_LOG_TARGET "quillory_recorder_lib::transcription::fsm"
#include "transcription/live_frames.hpp"

#include <algorithm>
#include <cmath>

#include "audio/sample_math.hpp"
#include "core/logger.hpp"
#include "core/runtime.hpp"
#include "transcription/asr_messages.hpp"

namespace ql::transcription {

audio::MonotonicMillis live_process_millis(const Clock& clock) {
  const Instant now = clock.now();
  const Instant start = process_start_instant();
  return audio::MonotonicMillis(clock, now >= start ? start : now);
}

bool is_voiced_frame(const std::vector<float>& frame) {
  if (frame.empty()) return false;
  double sum = 0;
  double peak = 0;
  for (float s : frame) {
    sum += static_cast<double>(s) * s;
    peak = std::max(peak, static_cast<double>(std::fabs(s)));
  }
  return std::sqrt(sum / static_cast<double>(frame.size())) >= kLiveVoicedRms || peak >= kLiveVoicedPeak;
}

std::vector<float> take_front(std::vector<float>& buffer, std::size_t n) {
  std::vector<float> out(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

void scale_and_clamp(std::vector<float>& samples, float gain) {
  for (float& s : samples) s = audio::clamp_unit(s * gain);
}

void cap_live_buffer(std::vector<float>& buffer, std::size_t cap, std::string_view label) {
  if (buffer.size() <= cap) return;
  const std::size_t dropped = buffer.size() - cap;
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(dropped));
  QL_WARN("", "[{}] Dropped {:.2f}s of stale buffered live audio", label,
          static_cast<double>(dropped) / static_cast<double>(kLiveStreamRateHz));
}

}  // namespace ql::transcription
