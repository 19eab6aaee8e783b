#pragma once
// The recording pipeline's health values: when audio last arrived from each
// input, when the audio levels were last emitted, and how many blocks each
// stage dropped. Process-wide atomics, zero before the first recording,
// written by the capture and mixer code and read here without locking.

#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace ql::app {

struct AudioHealthSnapshot {
  std::uint64_t now_ms = 0;
  std::uint64_t last_mic_received_ms = 0;
  std::uint64_t last_speaker_received_ms = 0;
  std::uint64_t last_audio_levels_emit_ms = 0;
  std::uint64_t dropped_mic = 0;
  std::uint64_t dropped_speaker = 0;
  std::uint64_t dropped_save_mixed = 0;
  std::uint64_t dropped_process_mic = 0;
  std::uint64_t dropped_process_speaker = 0;
  bool operator==(const AudioHealthSnapshot&) const = default;
};

// Members "nowMs", "lastMicReceivedMs", "lastSpeakerReceivedMs",
// "lastAudioLevelsEmitMs", "droppedMic", "droppedSpeaker",
// "droppedSaveMixed", "droppedProcessMic", "droppedProcessSpeaker", in
// that order.
nlohmann::ordered_json to_json(const AudioHealthSnapshot& snapshot);

struct AudioHealthCounters {
  // Stamps in audio_clock_ms(); 0 means never.
  std::atomic<std::uint64_t> last_mic_received_ms{0};
  std::atomic<std::uint64_t> last_speaker_received_ms{0};
  std::atomic<std::uint64_t> last_audio_levels_emit_ms{0};
  std::atomic<std::uint64_t> dropped_mic{0};
  std::atomic<std::uint64_t> dropped_speaker{0};
  std::atomic<std::uint64_t> dropped_save_mixed{0};
  std::atomic<std::uint64_t> dropped_process_mic{0};
  std::atomic<std::uint64_t> dropped_process_speaker{0};
};

// The process's counters.
AudioHealthCounters& audio_health_counters();

// Milliseconds since the process-wide reference instant
// (process_start_instant()), the clock of every stamp above.
std::uint64_t audio_clock_ms();

// The counters now, with now_ms = audio_clock_ms(). Any thread, no lock.
AudioHealthSnapshot read_audio_health();

}  // namespace ql::app
