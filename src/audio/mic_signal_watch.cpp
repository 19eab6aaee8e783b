#define QL_LOG_TARGET "quillory_recorder_lib::audio::mic_signal_watch"
#include "audio/mic_signal_watch.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/nlohmann.hpp"

#include "core/logger.hpp"

namespace ql::audio {

namespace {
// The JSON number for a 32-bit float: its shortest decimal text, so 20.1f is
// written as 20.1 and not as the nearest double's 17 digits.
double shortest_float_value(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buf, nullptr);
}
}  // namespace

bool i16_samples_have_signal(std::span<const std::int16_t> samples) {
  for (auto s : samples)
    if (s < -1 || s > 1) return true;
  return false;
}

bool u16_samples_have_signal(std::span<const std::uint16_t> samples) {
  for (auto s : samples)
    if (s < 32766 || s > 32768) return true;
  return false;
}

bool f32_samples_have_signal(std::span<const float> samples) {
  // A NaN is not signal: it fails the comparison.
  for (auto s : samples)
    if (std::fabs(s) > 0.00001f) return true;
  return false;
}

void track_mic_signal(EventBus& events, const MonotonicMillis& time, std::string_view device_name,
                      MicSignalWatch& watch, bool has_signal) {
  if (has_signal) {
    watch.signal_seen.store(true);
    watch.silent_callbacks.store(0);
    watch.silence_started_ms.store(0);
    if (!watch.missing_reported.exchange(false)) return;
    QL_INFO("[MIC]", "Audio signal recovered on '{}'", device_name);
    (void)events.emit(kMicAudioRestoredEvent, nlohmann::json{{"device", device_name}});
    return;
  }

  // A microphone that has been heard is working: its silences are pauses.
  if (watch.signal_seen.load()) return;
  const std::uint64_t count = watch.silent_callbacks.fetch_add(1) + 1;
  std::uint64_t now = time.now_ms();
  if (now == 0) now = 1;  // 0 means "not timing"
  std::uint64_t started = 0;
  if (watch.silence_started_ms.compare_exchange_strong(started, now)) return;  // this callback starts the silence
  const std::uint64_t elapsed = now > started ? now - started : 0;
  if (elapsed < kMicSilenceReportAfterMs) return;
  if (watch.missing_reported.exchange(true)) return;  // one report per silence

  const float seconds = static_cast<float>(elapsed) / 1000.0f;
  QL_WARN("[MIC]", "Capture stream is running but '{}' has delivered {} silent callbacks over {:.1f}s", device_name,
          count, seconds);
  (void)events.emit(kMicAudioMissingEvent, nlohmann::json{{"callbacks", count},
                                                          {"seconds", shortest_float_value(seconds)},
                                                          {"device", device_name},
                                                          {"reason", "silent-stream"}});
}

}  // namespace ql::audio
