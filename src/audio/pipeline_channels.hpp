#pragma once
// The channel set of one recording: capture threads -> mixer -> save task,
// and mixer -> live transcription loops.
//
// Every channel is bounded. The two live queues hold 200 blocks; the three
// channels that carry the whole recording hold kPipelineStreamCapacity
// blocks (a minute of audio) so that a stalled consumer costs a
// bounded amount of memory instead of growing for the length of a meeting.
// Producers on audio threads offer blocks with try_send and never wait; a
// block that does not fit is dropped and counted by the channel, and the
// counts are reported through AudioPipelineDrops.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/channel.hpp"

namespace ql::audio {

// A flag shared between the session and its capture tasks.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Mono 32-bit float samples, nominally in [-1, 1]. The rate is implied by
// the channel the block travels on.
using AudioBlock = std::vector<float>;

// The capture side found that the device's real rate is `to_hz`, not the
// `from_hz` it had assumed: every sample queued before this marker was
// converted with the wrong rate.
struct RateCorrected {
  std::uint32_t from_hz = 0;
  std::uint32_t to_hz = 0;
  bool operator==(const RateCorrected&) const = default;
};

// The item of the microphone and speaker sample channels, in order.
using CaptureAudioMessage = std::variant<AudioBlock, RateCorrected>;

// Rate of the microphone sample channel and of both live queues.
inline constexpr std::uint32_t kPipelineSampleRate = 48000;
// Capacity of each live queue, in blocks.
inline constexpr std::size_t kLiveQueueCapacity = 200;
// Capacity of the microphone, speaker and mixed-output channels, in blocks:
// 60 s of the usual 10 ms capture blocks, more for larger blocks. A stalled
// consumer (a slow disk, a suspended save task) must outlast a minute before
// the recording loses audio; what is still lost is counted, logged and
// recorded (audio_health.hpp).
inline constexpr std::size_t kPipelineStreamCapacity = 6000;

template <class T>
struct ChannelEnds {
  Sender<T> tx;
  Receiver<T> rx;
};

// Blocks refused by each channel of a recording (full or disconnected).
struct AudioPipelineDrops {
  std::uint64_t mic_samples = 0;
  std::uint64_t speaker_samples = 0;
  std::uint64_t mixed_output = 0;
  std::uint64_t live_mic = 0;
  std::uint64_t live_speaker = 0;
  bool operator==(const AudioPipelineDrops&) const = default;

  // Whether a microphone, speaker or mixed-output block was lost: the
  // saved files then miss audio. The live transcription queues do not count
  // (the saved files are whole).
  bool saved_audio_lost() const { return mic_samples != 0 || speaker_samples != 0 || mixed_output != 0; }
};

// The five channels of one recording, in this order. `SaveMessage` is the
// element the save task consumes; the channel set does not look inside it.
template <class SaveMessage = AudioBlock>
struct AudioPipelineChannels {
  ChannelEnds<CaptureAudioMessage> mic_samples;      // microphone resampler -> mixer, 48000 Hz
  ChannelEnds<CaptureAudioMessage> speaker_samples;  // system-audio capture -> mixer
  ChannelEnds<SaveMessage> mixed_output;    // mixer -> save task
  ChannelEnds<AudioBlock> live_mic;         // mixer -> live transcription, 48000 Hz
  ChannelEnds<AudioBlock> live_speaker;     // mixer -> live transcription, 48000 Hz
};

// Reads the drop counters through any end of each channel. Once the set has
// been handed out, the mixer (which holds one end of every channel) calls
// this with its own ends.
template <class SaveMessage>
AudioPipelineDrops read_pipeline_drops(const Receiver<CaptureAudioMessage>& mic_samples,
                                       const Receiver<CaptureAudioMessage>& speaker_samples,
                                       const Sender<SaveMessage>& mixed_output,
                                       const Sender<AudioBlock>* live_mic,
                                       const Sender<AudioBlock>* live_speaker) {
  AudioPipelineDrops d;
  if (mic_samples) d.mic_samples = mic_samples.dropped();
  if (speaker_samples) d.speaker_samples = speaker_samples.dropped();
  if (mixed_output) d.mixed_output = mixed_output.dropped();
  if (live_mic && *live_mic) d.live_mic = live_mic->dropped();
  if (live_speaker && *live_speaker) d.live_speaker = live_speaker->dropped();
  return d;
}

// Creates the channel set of one recording. Safe to call from any thread.
template <class SaveMessage = AudioBlock>
AudioPipelineChannels<SaveMessage> create_audio_pipeline_channels() {
  auto [mic_tx, mic_rx] = make_channel<CaptureAudioMessage>(kPipelineStreamCapacity);
  auto [spk_tx, spk_rx] = make_channel<CaptureAudioMessage>(kPipelineStreamCapacity);
  auto [mix_tx, mix_rx] = make_channel<SaveMessage>(kPipelineStreamCapacity);
  auto [lmic_tx, lmic_rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
  auto [lspk_tx, lspk_rx] = make_channel<AudioBlock>(kLiveQueueCapacity);
  return AudioPipelineChannels<SaveMessage>{
      {std::move(mic_tx), std::move(mic_rx)},   {std::move(spk_tx), std::move(spk_rx)},
      {std::move(mix_tx), std::move(mix_rx)},   {std::move(lmic_tx), std::move(lmic_rx)},
      {std::move(lspk_tx), std::move(lspk_rx)},
  };
}

}  // namespace ql::audio
