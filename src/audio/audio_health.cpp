// Counts lost audio blocks per channel and turns the counts into a log line, a snapshot and JSON.
// A PipelineDropWatch compares a recording's cumulative channel counts with those it has seen,
// adds the difference to the shared counters, and at intervals has them reported and set back to
// zero. The drop counts in a snapshot therefore start from the last report, while the watch keeps
// the recording's own totals.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::fsm"
#include "audio/audio_health.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::audio {

// Each value is loaded by itself with relaxed order, so a snapshot taken during capture can mix
// slightly different moments. Nothing is reset here.
AudioHealthSnapshot AudioHealthCounters::snapshot(std::uint64_t now_ms) const {
  AudioHealthSnapshot s;
  s.now_ms = now_ms;
  s.last_mic_received_ms = last_mic_received_ms.load(std::memory_order_relaxed);
  s.last_speaker_received_ms = last_speaker_received_ms.load(std::memory_order_relaxed);
  s.last_audio_levels_emit_ms = last_audio_levels_emit_ms.load(std::memory_order_relaxed);
  s.dropped_mic = dropped_mic.load(std::memory_order_relaxed);
  s.dropped_speaker = dropped_speaker.load(std::memory_order_relaxed);
  s.dropped_save_mixed = dropped_save_mixed.load(std::memory_order_relaxed);
  s.dropped_process_mic = dropped_process_mic.load(std::memory_order_relaxed);
  s.dropped_process_speaker = dropped_process_speaker.load(std::memory_order_relaxed);
  return s;
}

// `lost` must hold increments, not running totals, or earlier losses would be counted again.
void AudioHealthCounters::add_drops(const AudioPipelineDrops& lost) {
  dropped_mic.fetch_add(lost.mic_samples, std::memory_order_relaxed);
  dropped_speaker.fetch_add(lost.speaker_samples, std::memory_order_relaxed);
  dropped_save_mixed.fetch_add(lost.mixed_output, std::memory_order_relaxed);
  dropped_process_mic.fetch_add(lost.live_mic, std::memory_order_relaxed);
  dropped_process_speaker.fetch_add(lost.live_speaker, std::memory_order_relaxed);
}

std::optional<std::string> AudioHealthCounters::take_drop_report() {
  // exchange reads and zeroes in one step, so a drop added by another thread meanwhile lands in
  // this report or the next instead of vanishing between a load and a store.
  const std::uint64_t mic = dropped_mic.exchange(0, std::memory_order_relaxed);
  const std::uint64_t spk = dropped_speaker.exchange(0, std::memory_order_relaxed);
  const std::uint64_t save = dropped_save_mixed.exchange(0, std::memory_order_relaxed);
  const std::uint64_t proc_mic = dropped_process_mic.exchange(0, std::memory_order_relaxed);
  const std::uint64_t proc_spk = dropped_process_speaker.exchange(0, std::memory_order_relaxed);
  if (mic + spk + save + proc_mic + proc_spk == 0) return std::nullopt;
  return fmt::format("[AUDIO] Dropped frames in last 5s: mic={} spk={} save={} proc_mic={} proc_spk={}", mic, spk,
                     save, proc_mic, proc_spk);
}

AudioHealthCounters& audio_health_counters() {
  static AudioHealthCounters counters;
  return counters;
}

PipelineDropWatch::PipelineDropWatch(Instant started, AudioHealthCounters& counters)
    : counters_(counters), last_report_(started) {}

void PipelineDropWatch::observe(const AudioPipelineDrops& drops, Instant now) {
  // A counter that went backwards (a replaced channel) starts over from its
  // new value.
  auto since = [](std::uint64_t now_count, std::uint64_t seen) { return now_count >= seen ? now_count - seen : now_count; };
  const AudioPipelineDrops lost{since(drops.mic_samples, seen_.mic_samples),
                                since(drops.speaker_samples, seen_.speaker_samples),
                                since(drops.mixed_output, seen_.mixed_output), since(drops.live_mic, seen_.live_mic),
                                since(drops.live_speaker, seen_.live_speaker)};
  // Added before the interval check, so the shared counters are current even when no line is due.
  counters_.add_drops(lost);
  seen_.mic_samples += lost.mic_samples;
  seen_.speaker_samples += lost.speaker_samples;
  seen_.mixed_output += lost.mixed_output;
  seen_.live_mic += lost.live_mic;
  seen_.live_speaker += lost.live_speaker;
  // With the last report at 10 s, a call at 14.9 s returns here and one at 15 s goes on. The time
  // moves forward even when there was nothing to report.
  if (now - last_report_ < kDropReportInterval) return;
  last_report_ = now;
  if (auto line = counters_.take_drop_report()) QL_WARN("", "{}", *line);
}

bool PipelineDropWatch::capture_complete() const { return !seen_.saved_audio_lost(); }

// Writing the text and parsing it again keeps the field order of json_declaration.
nlohmann::ordered_json to_ordered_json(const AudioHealthSnapshot& s) {
  return nlohmann::ordered_json::parse(json::write(s));
}

nlohmann::json to_json_value(const AudioHealthSnapshot& s) { return nlohmann::json(to_ordered_json(s)); }

}  // namespace ql::audio
