#include "audio/resample.hpp"

#include <atomic>
#include <cmath>

#include "core/logger.hpp"

namespace ql::audio {

namespace {

void warn_zero_rate_once(std::uint32_t source_rate, std::uint32_t target_rate) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true, std::memory_order_relaxed))
    QL_WARN("[AUDIO]", "Refusing to resample from {} Hz to {} Hz; producing no samples", source_rate,
            target_rate);
}

void decimate(std::span<const float> in, std::size_t k, std::vector<float>& out) {
  const std::size_t n = in.size() / k;
  out.resize(n);
  const float* src = in.data();
  float* dst = out.data();
  const float kf = static_cast<float>(k);
  if (k == 3) {
    // The live loops' 48 kHz -> 16 kHz case, unrolled; same order of sums.
    for (std::size_t j = 0; j < n; ++j) dst[j] = (src[3 * j] + src[3 * j + 1] + src[3 * j + 2]) / 3.0f;
    return;
  }
  for (std::size_t j = 0; j < n; ++j) {
    float sum = 0.0f;
    const float* g = src + j * k;
    for (std::size_t i = 0; i < k; ++i) sum += g[i];
    dst[j] = sum / kf;
  }
}

inline float interpolate_at(const float* src, std::size_t len, std::size_t i, float f) {
  const float s0 = i < len ? src[i] : 0.0f;
  const float s1 = i + 1 < len ? src[i + 1] : s0;
  return (s1 - s0) * f + s0;
}

void interpolate(std::span<const float> in, std::uint32_t source_rate, std::uint32_t target_rate,
                 std::vector<float>& out) {
  const std::size_t len = in.size();
  const float* src = in.data();
  if (len <= kFloatPositionMaxInput) {
    const float step = static_cast<float>(source_rate) / static_cast<float>(target_rate);
    const float count = std::floor(static_cast<float>(len) / step);
    const std::size_t n = count > 0.0f ? static_cast<std::size_t>(count) : 0;
    out.resize(n);
    float* dst = out.data();
    float p = 0.0f;
    std::size_t j = 0;
    // While p < len - 1 both neighbours exist: no bounds checks. The values
    // are the same as the general form's.
    const float last_pair = static_cast<float>(len - 1);
    for (; j < n && p < last_pair; ++j) {
      const auto i = static_cast<std::int64_t>(p);  // p >= 0, so truncation is floor
      const float s0 = src[i];
      dst[j] = (src[i + 1] - s0) * (p - static_cast<float>(i)) + s0;
      p += step;
    }
    for (; j < n; ++j) {
      const auto i = static_cast<std::size_t>(p);
      dst[j] = interpolate_at(src, len, i, p - static_cast<float>(i));
      p += step;
    }
    return;
  }
  // Long inputs: the count and every position are exact integer ratios
  // (len * target / source outputs; output j reads input j * source /
  // target), so the output keeps its length and stays on time however long
  // the input is. A floating-point count would lose a sample on exact
  // ratios such as one second of 48000 -> 44100 Hz.
  const std::uint64_t n = static_cast<std::uint64_t>(len) * target_rate / source_rate;
  out.resize(static_cast<std::size_t>(n));
  float* dst = out.data();
  const double target = static_cast<double>(target_rate);
  std::size_t j = 0;
  std::uint64_t num = 0;  // j * source_rate
  // Both neighbours exist while i < len - 1: no bounds checks there.
  for (; j < n; ++j, num += source_rate) {
    const std::uint64_t i = num / target_rate;
    if (i + 1 >= len) break;
    const auto f = static_cast<float>(static_cast<double>(num % target_rate) / target);
    const float s0 = src[i];
    dst[j] = (src[i + 1] - s0) * f + s0;
  }
  for (; j < n; ++j, num += source_rate) {
    const auto i = static_cast<std::size_t>(num / target_rate);
    dst[j] = interpolate_at(src, len, i, static_cast<float>(static_cast<double>(num % target_rate) / target));
  }
}

}  // namespace

void resample_audio_into(std::span<const float> samples, std::uint32_t source_rate, std::uint32_t target_rate,
                         std::vector<float>& out) {
  if (samples.empty()) {
    out.clear();
    return;
  }
  if (source_rate == 0 || target_rate == 0) {
    warn_zero_rate_once(source_rate, target_rate);
    out.clear();
    return;
  }
  if (source_rate == target_rate) {
    out.assign(samples.begin(), samples.end());
    return;
  }
  if (target_rate < source_rate && source_rate % target_rate == 0) {
    decimate(samples, source_rate / target_rate, out);
    return;
  }
  interpolate(samples, source_rate, target_rate, out);
}

std::vector<float> resample_audio(std::span<const float> samples, std::uint32_t source_rate,
                                  std::uint32_t target_rate) {
  std::vector<float> out;
  resample_audio_into(samples, source_rate, target_rate, out);
  return out;
}

}  // namespace ql::audio
