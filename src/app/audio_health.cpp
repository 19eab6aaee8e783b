#include "app/audio_health.hpp"

#include "core/clock.hpp"

namespace ql::app {

nlohmann::ordered_json to_json(const AudioHealthSnapshot& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["nowMs"] = s.now_ms;
  j["lastMicReceivedMs"] = s.last_mic_received_ms;
  j["lastSpeakerReceivedMs"] = s.last_speaker_received_ms;
  j["lastAudioLevelsEmitMs"] = s.last_audio_levels_emit_ms;
  j["droppedMic"] = s.dropped_mic;
  j["droppedSpeaker"] = s.dropped_speaker;
  j["droppedSaveMixed"] = s.dropped_save_mixed;
  j["droppedProcessMic"] = s.dropped_process_mic;
  j["droppedProcessSpeaker"] = s.dropped_process_speaker;
  return j;
}

AudioHealthCounters& audio_health_counters() {
  static AudioHealthCounters counters;
  return counters;
}

std::uint64_t audio_clock_ms() {
  auto elapsed = std::chrono::steady_clock::now() - process_start_instant();
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

AudioHealthSnapshot read_audio_health() {
  auto& c = audio_health_counters();
  constexpr auto relaxed = std::memory_order_relaxed;
  AudioHealthSnapshot s;
  s.now_ms = audio_clock_ms();
  s.last_mic_received_ms = c.last_mic_received_ms.load(relaxed);
  s.last_speaker_received_ms = c.last_speaker_received_ms.load(relaxed);
  s.last_audio_levels_emit_ms = c.last_audio_levels_emit_ms.load(relaxed);
  s.dropped_mic = c.dropped_mic.load(relaxed);
  s.dropped_speaker = c.dropped_speaker.load(relaxed);
  s.dropped_save_mixed = c.dropped_save_mixed.load(relaxed);
  s.dropped_process_mic = c.dropped_process_mic.load(relaxed);
  s.dropped_process_speaker = c.dropped_process_speaker.load(relaxed);
  return s;
}

}  // namespace ql::app
