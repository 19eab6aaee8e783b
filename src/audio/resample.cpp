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
  // Long inputs: the position is computed per output sample in double, so it
  // stays on time however long the input is.
  const double step = static_cast<double>(source_rate) / static_cast<double>(target_rate);
  const double count = std::floor(static_cast<double>(len) / step);
  const std::size_t n = count > 0.0 ? static_cast<std::size_t>(count) : 0;
  out.resize(n);
  float* dst = out.data();
  // Both neighbours exist while p < len - 1: no bounds checks there.
  const double last_pair = static_cast<double>(len - 1);
  std::size_t j = 0;
  for (; j < n; ++j) {
    const double p = static_cast<double>(j) * step;
    if (!(p < last_pair)) break;
    const auto i = static_cast<std::int64_t>(p);
    const float s0 = src[i];
    dst[j] = (src[i + 1] - s0) * static_cast<float>(p - static_cast<double>(i)) + s0;
  }
  for (; j < n; ++j) {
    const double p = static_cast<double>(j) * step;
    const auto i = static_cast<std::size_t>(p);
    dst[j] = interpolate_at(src, len, i, static_cast<float>(p - static_cast<double>(i)));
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
