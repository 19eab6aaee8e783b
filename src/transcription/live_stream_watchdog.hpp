#pragma once
// Decides, from the audio a live loop sent and the transcripts it received,
// whether the live stream has stalled and must be reset, spacing its
// verdicts with a doubling back-off after repeated resets.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/monotonic_millis.hpp"

namespace ql::transcription {

inline constexpr std::uint64_t kWatchdogBackoffBaseMs = 20000;
inline constexpr std::uint32_t kWatchdogBackoffMaxShift = 4;       // 20 s << 4 = 320 s
inline constexpr std::uint64_t kWatchdogIdleAfterMs = 15000;       // no audible audio sent for this long: idle
inline constexpr std::uint64_t kWatchdogLagSampleEveryMs = 5000;   // of audio sent
inline constexpr std::uint64_t kWatchdogLagGrowthMs = 2000;
inline constexpr std::uint64_t kWatchdogLagMinAudioMs = 30000;
inline constexpr std::uint64_t kWatchdogLagLimitMs = 20000;
inline constexpr std::uint64_t kWatchdogProgressMinAudioMs = 20000;
inline constexpr std::uint64_t kWatchdogProgressTimeoutMs = 35000;
inline constexpr std::uint64_t kWatchdogStreakWindowMs = 120000;

enum class LiveStreamStall { TranscriptLag, NoTranscriptProgress };

// "transcript-lag" or "no-transcript-progress".
std::string_view live_stream_stall_reason(LiveStreamStall stall);

using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Owned by one live loop. Its three shared counters are also held by the
// task that reads the stream's transcripts; each is read or replaced whole,
// without a lock. All times are milliseconds on `time`; all differences
// saturate at zero. REQUIRES: external synchronization for everything but
// the shared counters.
struct LiveStreamWatchdog {
  audio::MonotonicMillis time;
  bool lag_sampled = false;
  std::uint64_t last_lag_ms = 0;
  std::uint64_t last_sample_audio_ms = 0;
  bool lag_growing = false;
  // Identity of the current stream; the reset writes the new stream's value.
  SharedCounter stream_generation;
  // How much of the stream's audio the received transcripts cover.
  SharedCounter transcript_position_ms;
  // When the last transcript arrived.
  SharedCounter last_transcript_at_ms;
  std::uint64_t audio_sent_ms = 0;
  std::uint64_t last_voiced_audio_at_ms = 0;
  std::uint64_t last_reset_at_ms = 0;  // 0 = never
  std::uint32_t reset_streak = 0;

  // Adds one sent block's duration (saturating).
  void add_audio_sent(std::uint64_t duration_ms);
  // Records that audible audio was just sent.
  void note_voiced_audio();
  // The stall verdict now, or nothing.
  std::optional<LiveStreamStall> check_live_stream_health();
  // Records that the loop has just replaced the stream by `new_generation`.
  void note_live_stream_reset(std::uint64_t new_generation);
};

// A fresh watchdog: new generation and transcript-position counters (0),
// nothing sent, last voiced audio and last reset at now, no lag sample,
// streak 0. The caller creates `last_transcript_at_ms` holding now and gives
// it to the transcript reader as well.
LiveStreamWatchdog new_live_stream_watchdog(audio::MonotonicMillis time, SharedCounter last_transcript_at_ms);

}  // namespace ql::transcription
