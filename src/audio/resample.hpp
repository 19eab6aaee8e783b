#pragma once
// Sample-rate conversion of mono 32-bit float blocks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ql::audio {

// Inputs longer than this track their read position in double precision;
// shorter ones (every capture and live block) accumulate it in 32-bit float.
// A float position drifts: about 0.4 samples by 4096 inputs, several samples
// by 16384, dozens by 65536.
inline constexpr std::size_t kFloatPositionMaxInput = 4096;

// Converts `samples` from `source_rate` to `target_rate` (Hz):
// - empty input, or a rate of 0 (no audio can be made at or from rate 0):
//   empty output;
// - equal rates: a copy;
// - a target that divides a higher source exactly: each output sample is the
//   mean of k = source / target consecutive inputs; a trailing partial group
//   is dropped;
// - otherwise linear interpolation with step source / target, the last
//   output samples holding the final input value.
std::vector<float> resample_audio(std::span<const float> samples, std::uint32_t source_rate,
                                  std::uint32_t target_rate);

// As resample_audio, replacing the contents of `out` (no allocation once
// `out` has room), for loops that reuse one buffer.
void resample_audio_into(std::span<const float> samples, std::uint32_t source_rate, std::uint32_t target_rate,
                         std::vector<float>& out);

}  // namespace ql::audio
