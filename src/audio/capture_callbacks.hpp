#pragma once
// The data and error callbacks of the program's input streams: the
// recording's microphone, the dictation's warm microphone and the speech
// model test session. Each turns a buffer of interleaved samples into mono
// 32-bit float (full scale about +-1) and hands it to a consumer thread
// through a bounded channel without ever waiting: a refused chunk is
// counted (or recycled) and dropped.
//
// Every callback runs on its stream's own thread; the shared counters and
// flags are atomics; nothing here takes a lock another thread holds long.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "audio/mic_signal_watch.hpp"
#include "audio/monotonic_millis.hpp"
#include "audio/pipeline_channels.hpp"
#include "core/channel.hpp"
#include "core/event_bus.hpp"
#include "platform/audio_host.hpp"

namespace ql::audio {

// Capacity of the microphone chunk channel and the warm microphone's.
inline constexpr std::size_t kMicChunkChannelCapacity = 256;

// Sample conversion to float.
inline float sample_to_f32(float x) { return x; }
inline float sample_to_f32(std::int16_t x) { return static_cast<float>(x) / 32767.0f; }
inline float sample_to_f32(std::uint16_t x) { return (static_cast<float>(x) - 32767.5f) / 32767.5f; }

// When the microphone last delivered, as milliseconds on the session clock
// plus one (0 = never): the start of the current unbroken run of
// deliveries and the last delivery. Written only by the data callback.
struct MicDeliveryTimes {
  std::atomic<std::uint64_t> run_start_ms{0};
  std::atomic<std::uint64_t> last_ms{0};
};

// Microphone chunks the channel refused since the mixer last took the count.
std::uint64_t dropped_mic_chunks();
// Returns the count and resets it (the mixer's health report reads it so).
std::uint64_t take_dropped_mic_chunks();
// Calls of the float microphone callback since the process started.
std::uint64_t float_mic_callbacks();

struct MicCallbackContext {
  EventBus* events = nullptr;
  std::string device_name;
  std::shared_ptr<MicSignalWatch> signal;
  MonotonicMillis session_clock;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<MicDeliveryTimes> delivery;
  std::shared_ptr<std::atomic<std::uint64_t>> forwarded_samples;
  Sender<AudioBlock> chunks;  // bounded to kMicChunkChannelCapacity
  std::uint16_t channels = 1;
  // Asks the capture to rebuild its microphone stream (reason text).
  std::function<void(std::string_view)> request_mic_reinit;
};

// The recording's microphone data callback, one per sample type.
void on_mic_data(MicCallbackContext& ctx, std::span<const float> samples);
void on_mic_data(MicCallbackContext& ctx, std::span<const std::int16_t> samples);
void on_mic_data(MicCallbackContext& ctx, std::span<const std::uint16_t> samples);

// Folds one buffer to mono into this thread's scratch vector (a short last
// group is divided by the full channel count), counts the samples and
// offers an exact-length copy to `chunks`; a refused copy is dropped and
// counted in dropped_mic_chunks().
void forward_mic_chunk(std::uint16_t channels, std::span<const float> samples,
                       std::atomic<std::uint64_t>& forwarded, Sender<AudioBlock>& chunks);
void forward_mic_chunk(std::uint16_t channels, std::span<const std::int16_t> samples,
                       std::atomic<std::uint64_t>& forwarded, Sender<AudioBlock>& chunks);
void forward_mic_chunk(std::uint16_t channels, std::span<const std::uint16_t> samples,
                       std::atomic<std::uint64_t>& forwarded, Sender<AudioBlock>& chunks);

// Logs "Mic error: {}" and asks for a microphone rebuild naming the error
// callback and the sample type.
void on_mic_stream_error(MicCallbackContext& ctx, platform::SampleFormat format, const std::string& error);

// The stream callbacks for `format`; nullopt for a format the recording's
// microphone does not take (only F32, I16 and U16).
std::optional<platform::CaptureCallbacks> mic_stream_callbacks(std::shared_ptr<MicCallbackContext> ctx,
                                                               platform::SampleFormat format);

// ---- warm microphone ----

struct WarmMicCallbackContext {
  Receiver<AudioBlock> pool_rx;  // empty vectors to reuse
  Sender<AudioBlock> pool_tx;
  std::shared_ptr<std::atomic<std::uint64_t>> pool_misses;
  Sender<AudioBlock> chunks;  // bounded to kMicChunkChannelCapacity
  std::uint16_t channels = 1;
  std::shared_ptr<std::atomic<bool>> stream_error;
};

void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const float> samples);
void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const std::int16_t> samples);
void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const std::uint16_t> samples);
void on_warm_mic_stream_error(WarmMicCallbackContext& ctx, const std::string& error);

// ---- transcription test session ----

// Resamples mono float samples from one rate to another.
using ResampleLinear = std::function<AudioBlock(std::span<const float>, std::uint32_t from, std::uint32_t to)>;

struct TestSessionCallbackContext {
  Sender<AudioBlock> audio;
  std::uint32_t sample_rate = 16000;
  std::uint16_t channels = 1;
  ResampleLinear resample_linear;
};

void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const float> samples);
void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const std::int16_t> samples);
void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const std::uint16_t> samples);
void on_test_session_stream_error(const std::string& error);

}  // namespace ql::audio
