#pragma once
// 32-bit float samples to little-endian signed 16-bit PCM, as the speech
// services expect it.

#include <cstdint>
#include <span>
#include <vector>

namespace ql::audio {

// Per sample: clamp to [-1, 1] (NaN becomes -1), times 32767, truncated
// toward zero; two bytes per sample, low byte first. 1.0 gives 32767 and
// -1.0 gives -32767. Empty input gives an empty vector.
std::vector<std::uint8_t> f32_to_pcm16_bytes(std::span<const float> samples);

// As f32_to_pcm16_bytes, appending to `out` (no allocation once `out` has
// room), for loops that reuse one buffer.
void append_pcm16_bytes(std::span<const float> samples, std::vector<std::uint8_t>& out);

}  // namespace ql::audio
