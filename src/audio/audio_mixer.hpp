#pragma once
// The audio mixer task of a recording: turns the microphone and system-audio
// sample channels into one steady stream of 20 ms blocks (960 samples at
// 48000 Hz) paced by the runtime's clock, not by the devices. Each block
// goes to the save task (the clamped sum, microphone times 3) and, when the
// session transcribes live, the two sources separately to the live queues.
//
// Around that it detects a silent or stalled microphone, reports levels and
// the presence of system audio to the front end, accounts for the blocks
// the pipeline's channels refused, and, once a stop begins or both capture
// channels close, emits exactly the audio the elapsed recording time still
// owes and ends (dropping its senders, which finishes the save task).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_health.hpp"
#include "audio/mic_reinit.hpp"
#include "audio/pipeline_channels.hpp"
#include "core/recorder_app.hpp"
#include "audio/recording_watch.hpp"
#include "core/runtime.hpp"

namespace ql::audio {

inline constexpr std::uint64_t kMixerSampleRate = 48000;
inline constexpr std::uint64_t kMixerBlockSamples = 960;
inline constexpr Duration kMixerTick = std::chrono::milliseconds(20);
// A recording that is not a dictation snippet mixes on a 40 ms tick, two
// blocks a wake-up: the audio thread's wake-ups are most of what a meeting
// costs the core, and none of the mixer's readers needs the audio sooner.
// The files get the same blocks; the live transcript goes out in 0.5 s
// frames; the meter's levels still come every 240 ms (six ticks); a stop
// is seen at most 40 ms later. A snippet keeps the 20 ms tick, which its
// 100 ms level steps need.
inline constexpr Duration kMixerMeetingTick = std::chrono::milliseconds(40);
inline constexpr std::uint64_t kMixerExtraBacklogSamples = 96000;
inline constexpr std::uint64_t kMixerBacklogCeilingSamples = 1440000;
inline constexpr float kMixerMicGain = 3.0f;
inline constexpr Duration kMixerInputFreshness = std::chrono::milliseconds(250);
inline constexpr std::uint64_t kMixerBehindOnSamples = 48000;
inline constexpr std::uint64_t kMixerBehindOffSamples = 9600;
inline constexpr Duration kMixerFreezeGrace = std::chrono::milliseconds(500);
inline constexpr Duration kMixerLevelsPeriod = std::chrono::milliseconds(100);
// A recording that is not a dictation snippet reports its levels less often:
// only the bar's meter shows them, four frames a second, and every event
// costs a crossing to the user-interface thread and a script in the bar's
// web view for the whole meeting. On the 20 ms tick and on the 40 ms one
// this gives one every 240 ms, just under the meter's 250 ms frame (a late
// tick cannot stretch it past the frame), so that each frame gets one. A snippet keeps the 100 ms
// steps, by which the dictation bar and the hot-key judge the silence
// after the voice.
inline constexpr Duration kMixerMeetingLevelsPeriod = std::chrono::milliseconds(230);
inline constexpr Duration kMixerPaceReportPeriod = std::chrono::seconds(10);
inline constexpr float kSystemAudioRmsThreshold = 0.0001f;

// The reason the mixer gives the automatic stop when both inputs closed.
inline constexpr std::string_view kChannelsDisconnectedReason = "channels-disconnected";

// The mixer's pacing clock.
struct MixerTimeline {
  Duration active{0};
  std::optional<Duration> last_elapsed;
  std::uint64_t emitted_samples = 0;
  std::uint64_t held_bursts = 0;
  std::uint64_t forced_emits = 0;
  bool behind = false;
  std::optional<std::uint64_t> frozen_budget;
  std::optional<Instant> freeze_deadline;
  std::uint64_t trimmed_mic = 0;
  std::uint64_t trimmed_speaker = 0;

  // Samples the active time asks for (truncated).
  std::uint64_t expected() const;
  // expected() minus the samples emitted, 0 when ahead.
  std::uint64_t lag() const;
};

// Moves the timeline to `since_start`: active time grows while not paused;
// `behind` turns on above 1 s of lag and off below 0.2 s.
void update_mixer_timeline(MixerTimeline& timeline, Duration since_start, bool paused);

struct AudioMixerInputs {
  RecorderApp app;
  // Taken by the set-up just before the spawn; "since start" counts from it.
  Instant start;
  Receiver<CaptureAudioMessage> mic_capture;
  Receiver<CaptureAudioMessage> speaker_capture;
  Sender<AudioBlock> save_mixed;
  // A stop is requested once this is false.
  SharedFlag is_recording;
  std::optional<WatchReceiver<bool>> mic_muted;
  std::optional<WatchReceiver<bool>> speaker_muted;
  std::optional<WatchReceiver<bool>> paused;
  // The least time between two "audio-levels" events.
  Duration levels_period = kMixerLevelsPeriod;
  // The pacing tick: kMixerTick, or kMixerMeetingTick for a meeting.
  Duration tick = kMixerTick;
  // Present only when the session transcribes live.
  std::optional<Sender<AudioBlock>> process_mic;
  std::optional<Sender<AudioBlock>> process_speaker;
  MicReinitRequest* mic_reinit = &mic_reinit_request();
  AudioHealthCounters* health = &audio_health_counters();
  // Starts the automatic stop of the recording with a reason (a detached
  // task); called at most once, when both inputs closed without a stop.
  std::function<void(std::string reason)> auto_stop_after_source_end;
  // Filled in when the task ends: the blocks each channel refused.
  std::shared_ptr<AudioPipelineDrops> lost;
};

// Runs until the frozen budget is spent. One task per recording.
Task<void> run_audio_mixer(AudioMixerInputs inputs);

}  // namespace ql::audio
