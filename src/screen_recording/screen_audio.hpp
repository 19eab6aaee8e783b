#pragma once
// The sound track of a screen recording: up to two capture threads read the
// system's audio output (the default output's monitor) and the default
// microphone as 48 kHz stereo float, and a mixer thread adds them, turns the
// sum into 16-bit stereo PCM and sends it, paced by the clock, to the frame
// handler. This path always uses the system's default devices.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/audio_host.hpp"

namespace ql::screen_recording {

inline constexpr std::uint32_t kScreenAudioRate = 48000;
// Samples (not frames) a source queue keeps: one second of stereo.
inline constexpr std::size_t kScreenAudioQueueCap = 96000;
inline constexpr std::chrono::milliseconds kScreenAudioMixTurn{20};
inline constexpr std::chrono::milliseconds kScreenAudioCaptureWait{250};

// Interleaved stereo float samples from one read of a device.
using ScreenCaptureBlock = std::vector<float>;
// Interleaved stereo 16-bit samples for the encoder.
using ScreenPcmBlock = std::vector<std::int16_t>;

// Gives the audio host when a capture thread starts; an error text when
// there is none.
using ScreenAudioHostSource = std::function<Result<std::shared_ptr<platform::AudioHost>>()>;

// One output sample from a system and a microphone sample: summed, clamped
// to [-1, 1], scaled by 32767 and truncated toward zero.
std::int16_t mix_screen_audio_sample(float system, float microphone);

// Drops the oldest samples until at most kScreenAudioQueueCap remain.
void trim_screen_audio_queue(std::deque<float>& queue);

// Sample frames owed after `elapsed` since the start (48 per millisecond).
std::uint64_t screen_audio_due_frames(std::chrono::nanoseconds elapsed);

// The next `frames` stereo frames: each sample takes the front of each queue
// (0.0 when it is empty).
ScreenPcmBlock mix_screen_audio_block(std::deque<float>& system, std::deque<float>& microphone,
                                      std::uint64_t frames);

// The mixer thread's body: starts the capture threads asked for, then every
// 20 ms sends the frames the clock owes until `stop_requested` is set or the
// receiver is gone; waits for its capture threads before returning.
void run_screen_audio_mixer(ScreenAudioHostSource host, bool capture_system_audio, bool capture_microphone,
                            Sender<ScreenPcmBlock> out, std::shared_ptr<std::atomic<bool>> stop_requested,
                            const Clock& clock);

// A capture thread's body: reads the default output's monitor (loopback)
// or the default microphone until `stop_requested` is set or the mixer is
// gone. Error: the device cannot be set up.
Result<void> run_screen_audio_capture(platform::AudioHost& host, bool loopback, Sender<ScreenCaptureBlock> out,
                                      std::shared_ptr<std::atomic<bool>> stop_requested);

}  // namespace ql::screen_recording
