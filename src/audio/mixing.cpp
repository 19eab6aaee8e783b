/*
 * Sums two pending sample buffers pair by pair and consumes exactly the samples it used, so a
 * remainder waits for the next call.
 */
#include "audio/mixing.hpp"

#include <algorithm>
#include <cstddef>

#include "audio/sample_math.hpp"

namespace ql::audio {

void mix_pending_samples(std::vector<float>& mic, std::vector<float>& speaker, std::vector<float>& out,
                         float mic_gain, float speaker_gain) {
  const std::size_t n = std::min(mic.size(), speaker.size());
  if (n == 0) return;
  const std::size_t base = out.size();
  out.resize(base + n);
  // Taken after the resize, which may move the storage.
  float* dst = out.data() + base;
  const float* m = mic.data();
  const float* s = speaker.data();
  // With gains 1.0 and 0.7, samples 0.8 and 0.5 sum to 1.15 and are clamped to 1.
  for (std::size_t i = 0; i < n; ++i) dst[i] = clamp_unit(m[i] * mic_gain + s[i] * speaker_gain);
  // Erasing from the front moves the remainder down in place: no allocation.
  mic.erase(mic.begin(), mic.begin() + static_cast<std::ptrdiff_t>(n));
  speaker.erase(speaker.begin(), speaker.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace ql::audio
