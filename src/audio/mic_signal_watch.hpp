#pragma once
// Notices a microphone stream that runs but has never delivered anything
// but digital silence: after its first 20 s of unbroken silence
// "mic-audio-missing" is emitted once, and "mic-audio-restored" when signal
// arrives after such a report. Silence after the stream has delivered
// signal is a pause in speech, not a missing microphone, and is never
// reported. Called from the stream's data callback; never changes the
// capture itself.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "audio/monotonic_millis.hpp"
#include "core/event_bus.hpp"

namespace ql::audio {

inline constexpr std::uint64_t kMicSilenceReportAfterMs = 20000;
inline constexpr std::string_view kMicAudioMissingEvent = "mic-audio-missing";
inline constexpr std::string_view kMicAudioRestoredEvent = "mic-audio-restored";

// One per capture run, shared by the run and its data callback. Only the
// callback thread writes it; every step is an atomic operation.
struct MicSignalWatch {
  // Callbacks without signal since the last callback with signal.
  std::atomic<std::uint64_t> silent_callbacks{0};
  // When the current silence began (ms on the watch's MonotonicMillis);
  // 0 = no silence is being timed.
  std::atomic<std::uint64_t> silence_started_ms{0};
  // "mic-audio-missing" was emitted for the current silence.
  std::atomic<bool> missing_reported{false};
  // The stream has delivered signal at least once.
  std::atomic<bool> signal_seen{false};
};

// Signal tests, one per sample format, over one callback's samples before
// any conversion.
bool i16_samples_have_signal(std::span<const std::int16_t> samples);   // any sample outside -1...1
bool u16_samples_have_signal(std::span<const std::uint16_t> samples);  // any sample outside 32766...32768
bool f32_samples_have_signal(std::span<const float> samples);          // largest |sample| above 0.00001

// Called once per data callback with that callback's verdict. The common
// paths cost a few atomic operations and allocate nothing; events are built
// only when emitted, and a failed emit is ignored.
void track_mic_signal(EventBus& events, const MonotonicMillis& time, std::string_view device_name,
                      MicSignalWatch& watch, bool has_signal);

}  // namespace ql::audio
