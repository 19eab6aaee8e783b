#pragma once
// Small arithmetic on float samples shared by the mixing and PCM code.

namespace ql::audio {

// Clamps to [-1, 1]. Written so that a NaN fails the first comparison and
// becomes -1.
inline float clamp_unit(float x) {
  x = x >= -1.0f ? x : -1.0f;
  return x <= 1.0f ? x : 1.0f;
}

}  // namespace ql::audio
