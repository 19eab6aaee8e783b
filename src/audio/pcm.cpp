#include "audio/pcm.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

namespace ql::audio {

namespace {
inline std::int16_t to_pcm16(float x) {
  x = x >= -1.0f ? x : -1.0f;  // NaN becomes -1
  x = x <= 1.0f ? x : 1.0f;
  float scaled = x * 32767.0f;
  // Already inside [-32767, 32767]; the outer clamp keeps the conversion
  // defined even if the scale ever changes.
  scaled = scaled >= -32768.0f ? scaled : -32768.0f;
  scaled = scaled <= 32767.0f ? scaled : 32767.0f;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}
}  // namespace

void append_pcm16_bytes(std::span<const float> samples, std::vector<std::uint8_t>& out) {
  const std::size_t base = out.size();
  out.resize(base + samples.size() * 2);
  std::uint8_t* dst = out.data() + base;
  const float* src = samples.data();
  const std::size_t n = samples.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::int16_t v = to_pcm16(src[i]);
      std::memcpy(dst + 2 * i, &v, 2);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(to_pcm16(src[i]));
      dst[2 * i] = static_cast<std::uint8_t>(v & 0xff);
      dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
}

std::vector<std::uint8_t> f32_to_pcm16_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> out;
  append_pcm16_bytes(samples, out);
  return out;
}

}  // namespace ql::audio
