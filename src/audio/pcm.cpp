#include "audio/pcm.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#include "audio/sample_math.hpp"

namespace ql::audio {

void append_pcm16_bytes(std::span<const float> samples, std::vector<std::uint8_t>& out) {
  const std::size_t base = out.size();
  out.resize(base + samples.size() * 2);
  std::uint8_t* dst = out.data() + base;
  const float* src = samples.data();
  const std::size_t n = samples.size();
  // Chunk by chunk in three plain loops (clamp; scale and truncate; copy the
  // bytes out) so that the compiler vectorizes each of them.
  constexpr std::size_t kChunk = 256;
  float clamped[kChunk];
  std::int16_t pcm[kChunk];
  for (std::size_t off = 0; off < n; off += kChunk) {
    const std::size_t m = n - off < kChunk ? n - off : kChunk;
    for (std::size_t i = 0; i < m; ++i) clamped[i] = clamp_unit(src[off + i]);
    // In [-32767, 32767]: the conversion is defined and fits 16 bits.
    for (std::size_t i = 0; i < m; ++i)
      pcm[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(clamped[i] * 32767.0f));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(dst + 2 * off, pcm, 2 * m);
    } else {
      for (std::size_t i = 0; i < m; ++i) {
        const auto v = static_cast<std::uint16_t>(pcm[i]);
        dst[2 * (off + i)] = static_cast<std::uint8_t>(v & 0xff);
        dst[2 * (off + i) + 1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
  }
}

std::vector<std::uint8_t> f32_to_pcm16_bytes(std::span<const float> samples) {
  std::vector<std::uint8_t> out;
  append_pcm16_bytes(samples, out);
  return out;
}

}  // namespace ql::audio
