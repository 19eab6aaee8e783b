#pragma once
// System-audio capture: what the machine plays, read from the monitor of
// the chosen (or the default) output and turned into blocks of mono 32-bit
// float samples for the recording's speaker channel. The loop runs on the
// caller's dedicated thread until a run flag is cleared, the speaker
// reinit flag asks for a restart, or set-up fails.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/pipeline_channels.hpp"
#include "core/error.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

// Rate asked of the server when the caller gives none.
inline constexpr std::uint32_t kSpeakerDefaultSampleRate = 48000;
// Longest wait for a packet before the loop checks its flags again.
inline constexpr std::chrono::milliseconds kLoopbackWaitLimit{500};
// Room reserved in the loop's reusable sample buffer.
inline constexpr std::size_t kLoopbackBufferSamples = 4096;

// Process-wide request to reopen the current output: writers store true;
// the loop consumes it with an exchange, so one request ends exactly one
// loop. A loop clears it when it starts: it opens the output that is
// current then, so a request made while no loop ran (between recordings,
// or before this loop) has nothing left to ask for.
std::atomic<bool>& speaker_reinit_requested();

struct SpeakerCaptureConfig {
  // Output id or name the user chose, normalised; nullopt: the default.
  std::optional<std::string> device_selection;
  std::uint32_t sample_rate = kSpeakerDefaultSampleRate;
};

// The output endpoint for `selection`: by exact id when that is an active
// output; else the first active output whose id or name equals it
// (exactly, then ignoring ASCII case); else the default output, with a
// warning. Fails only when the outputs cannot be reached at all or there
// is no default.
Result<platform::EndpointInfo> find_render_endpoint(platform::AudioHost& host,
                                                    const std::optional<std::string>& selection);

// Checks that an endpoint for `selection` can be found and returns the
// configuration the loop takes.
Result<SpeakerCaptureConfig> resolve_speaker_endpoint(platform::AudioHost& host, std::optional<std::uint32_t> sample_rate,
                                                      const std::optional<std::string>& selection);

// Why the capture loop ended: a run flag was cleared, the speaker reinit
// flag asked for a restart, or the capture itself ended under the loop (its
// output was removed or the sound server went away), which is logged with
// the reason.
enum class LoopbackEnd : std::uint8_t { RunFlagCleared, ReinitRequested, StreamEnded };

// The capture loop. Each packet becomes one block (left and right averaged;
// a packet flagged silent becomes zeros); every packet available at a
// wake-up is read. Blocks the mixer refuses are dropped. Error: set-up
// failed.
Result<LoopbackEnd> run_wasapi_loopback_capture(platform::AudioHost& host, const SpeakerCaptureConfig& config,
                                                Sender<CaptureAudioMessage> speaker_capture,
                                                const std::atomic<bool>& run, const std::atomic<bool>* run_also = nullptr);

// Identifies the current default output for change detection: its id,
// else its name, else "unknown". Never fails.
std::string default_output_endpoint_key(platform::AudioHost& host);

// Mute state and volume of the default output; nullopt when unavailable.
std::optional<platform::MuteVolume> default_output_mute_volume(platform::AudioHost& host);

// Appends the mono mean of each whole stereo frame of `interleaved` to `out`.
void append_stereo_as_mono(std::span<const float> interleaved, AudioBlock& out);

}  // namespace ql::audio
