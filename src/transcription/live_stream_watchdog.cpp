#include "transcription/live_stream_watchdog.hpp"

#include <algorithm>
#include <limits>

namespace ql::transcription {

namespace {
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
}  // namespace

std::string_view live_stream_stall_reason(LiveStreamStall stall) {
  switch (stall) {
    case LiveStreamStall::TranscriptLag:
      return "transcript-lag";
    case LiveStreamStall::NoTranscriptProgress:
      return "no-transcript-progress";
  }
  return "";
}

LiveStreamWatchdog new_live_stream_watchdog(audio::MonotonicMillis time, SharedCounter last_transcript_at_ms) {
  const std::uint64_t now = time.now_ms();
  if (!last_transcript_at_ms) last_transcript_at_ms = std::make_shared<std::atomic<std::uint64_t>>(now);
  LiveStreamWatchdog w{.time = time};
  w.stream_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  w.transcript_position_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  w.last_transcript_at_ms = std::move(last_transcript_at_ms);
  w.last_voiced_audio_at_ms = now;
  w.last_reset_at_ms = now;
  return w;
}

void LiveStreamWatchdog::add_audio_sent(std::uint64_t duration_ms) {
  audio_sent_ms = duration_ms > kMax - audio_sent_ms ? kMax : audio_sent_ms + duration_ms;
}

void LiveStreamWatchdog::note_voiced_audio() { last_voiced_audio_at_ms = time.now_ms(); }

std::optional<LiveStreamStall> LiveStreamWatchdog::check_live_stream_health() {
  const std::uint64_t now = time.now_ms();
  const std::uint64_t backoff = kWatchdogBackoffBaseMs << std::min(reset_streak, kWatchdogBackoffMaxShift);
  if (last_reset_at_ms != 0 && sat_sub(now, last_reset_at_ms) < backoff) return std::nullopt;
  if (sat_sub(now, last_voiced_audio_at_ms) > kWatchdogIdleAfterMs) return std::nullopt;

  const std::uint64_t position = transcript_position_ms->load();
  if (position != 0) {
    const std::uint64_t lag = sat_sub(audio_sent_ms, position);
    if (lag_sampled) {
      if (sat_sub(audio_sent_ms, last_sample_audio_ms) >= kWatchdogLagSampleEveryMs) {
        // An overflowing last_lag + growth counts as infinitely large.
        lag_growing = last_lag_ms <= kMax - kWatchdogLagGrowthMs && lag > last_lag_ms + kWatchdogLagGrowthMs;
        last_lag_ms = lag;
        last_sample_audio_ms = audio_sent_ms;
      }
    } else {
      lag_sampled = true;
      last_lag_ms = lag;
      last_sample_audio_ms = audio_sent_ms;
    }
    if (audio_sent_ms >= kWatchdogLagMinAudioMs && lag >= kWatchdogLagLimitMs && lag_growing)
      return LiveStreamStall::TranscriptLag;
  }
  if (audio_sent_ms >= kWatchdogProgressMinAudioMs &&
      sat_sub(now, last_transcript_at_ms->load()) >= kWatchdogProgressTimeoutMs)
    return LiveStreamStall::NoTranscriptProgress;
  return std::nullopt;
}

void LiveStreamWatchdog::note_live_stream_reset(std::uint64_t new_generation) {
  const std::uint64_t now = time.now_ms();
  if (last_reset_at_ms == 0 || sat_sub(now, last_reset_at_ms) <= kWatchdogStreakWindowMs) {
    if (reset_streak != std::numeric_limits<std::uint32_t>::max()) ++reset_streak;
  } else {
    reset_streak = 1;
  }
  stream_generation->store(new_generation);
  transcript_position_ms->store(0);
  audio_sent_ms = 0;
  last_voiced_audio_at_ms = now;
  last_transcript_at_ms->store(now);
  lag_sampled = false;
  lag_growing = false;
  last_lag_ms = 0;
  last_sample_audio_ms = 0;
  last_reset_at_ms = now;
}

}  // namespace ql::transcription
