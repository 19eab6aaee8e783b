#pragma once
// Mixing the microphone and system-audio streams of a live loop.

#include <vector>

namespace ql::audio {

// Gains every caller mixes with.
inline constexpr float kMicMixGain = 1.0f;
inline constexpr float kSpeakerMixGain = 0.7f;

// Mixes as many samples as both pending buffers hold: for each pair,
// mic * mic_gain + speaker * speaker_gain in 32-bit float, clamped to [-1, 1]
// (a NaN result becomes -1), appended to `out`. The mixed samples are removed
// from the front of both buffers, so the longer buffer keeps its remainder in
// order and at least one buffer ends empty. With either buffer empty nothing
// changes. Allocates only when `out` must grow.
// REQUIRES: external synchronization (the buffers belong to one live loop).
void mix_pending_samples(std::vector<float>& mic, std::vector<float>& speaker, std::vector<float>& out,
                         float mic_gain, float speaker_gain);

}  // namespace ql::audio
