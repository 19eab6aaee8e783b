/*
 * Keeps the session clock as a start instant, a sum of finished pauses and the start of a running
 * pause; active time is computed from these on demand.
 */
#include "recording_core/recording_context.hpp"

namespace ql::recording_core {

RecordingContext new_recording_fsm(RecorderApp app) { return RecordingContext(app); }

void mark_session_started(RecordingContext& ctx, Instant now) {
  ctx.started_at = now;
  ctx.paused_at.reset();
  ctx.paused_total = Duration::zero();
}

void reset_session_fields(RecordingContext& ctx) {
  ctx.started_at.reset();
  ctx.paused_at.reset();
  ctx.paused_total = Duration::zero();
  ctx.run_transcription = true;
}

std::optional<std::uint64_t> active_recording_seconds(const RecordingContext& ctx, Instant now) {
  if (!ctx.started_at) return std::nullopt;
  const Duration elapsed = now > *ctx.started_at ? now - *ctx.started_at : Duration::zero();
  Duration paused = ctx.paused_total;
  if (ctx.paused_at && now > *ctx.paused_at) paused += now - *ctx.paused_at;
  // Started at 0 s, 10 s of finished pauses, paused again at 50 s, now 60 s: 60 - (10 + 10) = 40.
  // Without the clamp, a larger paused sum would go negative and wrap in the unsigned result.
  const Duration active = elapsed > paused ? elapsed - paused : Duration::zero();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(active).count());
}

}  // namespace ql::recording_core
