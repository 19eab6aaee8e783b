#pragma once
// The capture pipeline's process-wide health values (the sources of
// AudioHealthSnapshot) and the accounting of blocks the pipeline's bounded
// channels refused, so that lost audio is logged, shown in the diagnostics
// snapshot and recorded with the recording instead of vanishing unseen.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/pipeline_channels.hpp"
#include "core/nlohmann.hpp"
#include "core/clock.hpp"
#include "json/codec.hpp"

namespace ql::audio {

// The capture pipeline's health counters, copied from the process-wide
// values the pipeline keeps. Times are milliseconds since the process-wide
// reference instant (0 = never).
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
};
inline auto json_declaration(std::type_identity<AudioHealthSnapshot>) {
  using namespace json::decl;
  using A = AudioHealthSnapshot;
  return record<A>("AudioHealth", field("nowMs", &A::now_ms), field("lastMicReceivedMs", &A::last_mic_received_ms),
                   field("lastSpeakerReceivedMs", &A::last_speaker_received_ms),
                   field("lastAudioLevelsEmitMs", &A::last_audio_levels_emit_ms),
                   field("droppedMic", &A::dropped_mic), field("droppedSpeaker", &A::dropped_speaker),
                   field("droppedSaveMixed", &A::dropped_save_mixed),
                   field("droppedProcessMic", &A::dropped_process_mic),
                   field("droppedProcessSpeaker", &A::dropped_process_speaker));
}

// Field order, for writing straight to JSON text.
nlohmann::ordered_json to_ordered_json(const AudioHealthSnapshot& s);
// As a JSON value (keys in ascending byte order), as the diagnostics
// snapshot carries it.
nlohmann::json to_json_value(const AudioHealthSnapshot& s);

// How often at most the drop line is logged (and the drop counters reset).
inline constexpr std::chrono::seconds kDropReportInterval{5};

// Millisecond stamps (from process_start_instant()) and drop counters. Every
// member may be read and written from any thread without locking.
struct AudioHealthCounters {
  std::atomic<std::uint64_t> last_mic_received_ms{0};
  std::atomic<std::uint64_t> last_speaker_received_ms{0};
  std::atomic<std::uint64_t> last_audio_levels_emit_ms{0};
  std::atomic<std::uint64_t> dropped_mic{0};
  std::atomic<std::uint64_t> dropped_speaker{0};
  std::atomic<std::uint64_t> dropped_save_mixed{0};
  std::atomic<std::uint64_t> dropped_process_mic{0};
  std::atomic<std::uint64_t> dropped_process_speaker{0};

  // The current values, stamped with `now_ms`.
  AudioHealthSnapshot snapshot(std::uint64_t now_ms) const;
  // Adds blocks lost since the last call: microphone, speaker, mixed output,
  // live microphone and live speaker channels in that order.
  void add_drops(const AudioPipelineDrops& lost);
  // Reads and resets the five drop counters; when any was not zero returns
  // "[AUDIO] Dropped frames in last 5s: mic={} spk={} save={} proc_mic={}
  // proc_spk={}" with them.
  std::optional<std::string> take_drop_report();
};

// The process's values (zero before the first recording).
AudioHealthCounters& audio_health_counters();

// One recording's view of its channels' drop counters. The counters of a
// channel only grow; each observe() passes the blocks lost since the last
// one on to the process-wide values, and logs the drop line (warn) when at
// least kDropReportInterval passed since the last report and a counter is
// not zero. REQUIRES: external synchronization (the mixer owns it).
class PipelineDropWatch {
 public:
  explicit PipelineDropWatch(Instant started, AudioHealthCounters& counters = audio_health_counters());

  // `drops`: the cumulative counts of the recording's channels
  // (read_pipeline_drops); `now`: the runtime clock.
  void observe(const AudioPipelineDrops& drops, Instant now);

  // Blocks this recording lost on each channel so far.
  const AudioPipelineDrops& lost() const { return seen_; }
  // False once a microphone, speaker or mixed-output block was lost: the
  // saved file then misses audio and the recording's record says so. Live
  // transcription queues do not count (the saved file is whole).
  bool capture_complete() const;

 private:
  AudioHealthCounters& counters_;
  AudioPipelineDrops seen_;
  Instant last_report_;
};

}  // namespace ql::audio
