// Folds interleaved device buffers to mono float for three consumers, with one template for each
// consumer behind overloads for the sample types. The recording path first feeds the signal watch,
// then, while the recording runs, notes the delivery time and forwards the chunk. The warm path
// draws its vectors from a pool, and the test path may resample before sending. The paths treat an
// incomplete last group differently, and only the recording path counts its refused chunks.
#define QL_LOG_TARGET "quillory_recorder_lib::audio::capture"
#include "audio/capture_callbacks.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::audio {
namespace {

// Both counters belong to the process, not to a stream or session. Relaxed order is enough because
// they are plain tallies that publish no other data.
std::atomic<std::uint64_t> g_dropped_mic{0};
std::atomic<std::uint64_t> g_float_mic_callbacks{0};

// Reused by every microphone callback on this audio thread; never shrunk.
std::vector<float>& mic_scratch() {
  // One vector for each thread, so no lock is needed. Clearing keeps its capacity, so folding
  // stops allocating once the largest buffer has been seen.
  thread_local std::vector<float> scratch;
  return scratch;
}

bool mic_has_signal(std::span<const float> s) { return f32_samples_have_signal(s); }
bool mic_has_signal(std::span<const std::int16_t> s) { return i16_samples_have_signal(s); }
bool mic_has_signal(std::span<const std::uint16_t> s) { return u16_samples_have_signal(s); }

// The mean of one group of `channels` samples, with a short last group
// still divided by the full count. Integer formats sum the raw integers
// and convert the mean.
float mic_group_mean(std::span<const float> group, std::uint16_t channels) {
  float sum = 0.0f;
  for (float v : group) sum += v;
  return sum / static_cast<float>(channels);
}
float mic_group_mean(std::span<const std::int16_t> group, std::uint16_t channels) {
  std::int64_t sum = 0;
  for (auto v : group) sum += v;
  // Stereo samples 32767 and 0 sum to 32767, average to 16383.5 and come out as 0.5. The 64-bit
  // sum leaves no room for overflow, and dividing in double keeps the half.
  return static_cast<float>(static_cast<double>(sum) / channels / 32767.0);
}
float mic_group_mean(std::span<const std::uint16_t> group, std::uint16_t channels) {
  std::int64_t sum = 0;
  for (auto v : group) sum += v;
  // The midpoint is taken off after averaging: 65535 and 0 average to 32767.5, which becomes 0.
  return static_cast<float>((static_cast<double>(sum) / channels - 32767.5) / 32767.5);
}

template <class T>
void forward_mic_chunk_impl(std::uint16_t channels, std::span<const T> samples, std::atomic<std::uint64_t>& forwarded,
                            Sender<AudioBlock>& chunks) {
  auto& scratch = mic_scratch();
  scratch.clear();
  // A channel count of 0 is treated as mono; in the loop below a step of 0 would never end.
  if (channels <= 1) {
    for (auto s : samples) scratch.push_back(sample_to_f32(s));
  } else {
    for (std::size_t i = 0; i < samples.size(); i += channels) {
      // Five stereo samples make groups of 2, 2 and 1; the limit keeps the last subspan inside the
      // buffer.
      const std::size_t n = std::min<std::size_t>(channels, samples.size() - i);
      scratch.push_back(mic_group_mean(samples.subspan(i, n), channels));
    }
  }
  // Counted before the send, so the total includes samples of chunks the channel then refuses.
  forwarded.fetch_add(scratch.size(), std::memory_order_relaxed);
  if (!chunks.try_send(AudioBlock(scratch.begin(), scratch.end())))
    g_dropped_mic.fetch_add(1, std::memory_order_relaxed);
}

// Statistics of one float buffer in one pass: RMS, largest |x|, and the
// count of samples above 1e-10 in magnitude.
struct MicFloatStats {
  // NaN marks a buffer without samples, as distinct from silence, whose RMS is 0.
  double rms = std::numeric_limits<double>::quiet_NaN();
  float max_abs = 0.0f;
  std::size_t non_zero = 0;
};

MicFloatStats mic_float_stats(std::span<const float> samples) {
  MicFloatStats st;
  if (samples.empty()) return st;
  double sum_sq = 0.0;
  for (float s : samples) {
    const float a = std::fabs(s);
    sum_sq += static_cast<double>(s) * s;
    if (a > st.max_abs) st.max_abs = a;
    if (a > 1e-10f) ++st.non_zero;
  }
  st.rms = std::sqrt(sum_sq / static_cast<double>(samples.size()));
  return st;
}

template <class T>
void on_mic_data_impl(MicCallbackContext& ctx, std::span<const T> samples) {
  // Worked out before the running check, because the signal watch is told about buffers that
  // arrive while the recording is not running too.
  const bool has_signal = mic_has_signal(samples);
  std::uint64_t float_call = 0;
  MicFloatStats stats;
  if constexpr (std::is_same_v<T, float>) {
    // Yields the count before this call, so the first callback is number 0 and is logged, then
    // numbers 1000, 2000 and so on. The count carries over from one recording to the next.
    float_call = g_float_mic_callbacks.fetch_add(1, std::memory_order_relaxed);
    stats = mic_float_stats(samples);
  }
  track_mic_signal(*ctx.events, ctx.session_clock, ctx.device_name, *ctx.signal, has_signal);
  if constexpr (std::is_same_v<T, float>) {
    if (float_call % 1000 == 0)
      QL_INFO("[MIC]", "Callback #{}: len={}, RMS={:.6}, max={:.6}, non_zero={}", float_call, samples.size(),
              stats.rms, stats.max_abs, stats.non_zero);
  }
  // From here on a buffer counts as recorded audio: when the flag is down, neither the delivery
  // times nor the sample count move.
  if (!ctx.running->load(std::memory_order_acquire)) return;
  if (!samples.empty()) {
    // The added one keeps 0 free to mean "never": a delivery at 0 ms is stored as 1.
    const std::uint64_t now = ctx.session_clock.now_ms() + 1;
    const std::uint64_t last = ctx.delivery->last_ms.load(std::memory_order_relaxed);
    // A gap of more than a second starts a new run. With the last delivery at 5000, one at 6000
    // continues the run and one at 6001 starts another.
    if (last == 0 || now - last > 1000) ctx.delivery->run_start_ms.store(now, std::memory_order_relaxed);
    // Stored last and with release, so a reader that loads it with acquire also sees the run start
    // that belongs to it.
    ctx.delivery->last_ms.store(now, std::memory_order_release);
  }
  forward_mic_chunk(ctx.channels, samples, *ctx.forwarded_samples, ctx.chunks);
}

template <class T>
platform::CaptureCallbacks mic_callbacks_for(std::shared_ptr<MicCallbackContext> ctx, platform::SampleFormat format) {
  platform::CaptureCallbacks cb;
  // Both closures share ownership of the context, so it lives as long as either callback. T must
  // match the stream's real format, since the buffer is read as that type; mic_stream_callbacks
  // pairs the two.
  cb.on_data = [ctx](const platform::SampleBuffer& buffer) { on_mic_data(*ctx, buffer.as<T>()); };
  cb.on_error = [ctx, format](const std::string& error) { on_mic_stream_error(*ctx, format, error); };
  return cb;
}

// ---- warm microphone ----

template <class T>
void on_warm_mic_data_impl(WarmMicCallbackContext& ctx, std::span<const T> samples) {
  // Raising 0 to 1 keeps the division and the loop step below valid.
  const std::uint16_t channels = std::max<std::uint16_t>(ctx.channels, 1);
  const std::size_t frames = samples.size() / channels;
  AudioBlock block;
  // A recycled vector keeps its capacity, so filling it normally allocates nothing. An empty pool
  // does not stop the audio: a new vector is made and the miss counted.
  if (auto pooled = ctx.pool_rx.try_recv()) {
    block = std::move(*pooled);
    block.clear();
  } else {
    ctx.pool_misses->fetch_add(1, std::memory_order_relaxed);
    // The floor of 4096 lets a vector first made for a small buffer take larger ones later without
    // growing.
    block.reserve(std::max<std::size_t>(frames, 4096));
  }
  if (channels == 1) {
    for (auto s : samples) block.push_back(sample_to_f32(s));
  } else {
    // Also applied to an incomplete last group: a lone 0.5 in stereo becomes 0.25.
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t i = 0; i < samples.size(); i += channels) {
      const std::size_t end = std::min(samples.size(), i + channels);
      float sum = 0.0f;
      for (std::size_t j = i; j < end; ++j) sum += sample_to_f32(samples[j]);
      block.push_back(sum * scale);
    }
  }
  // When the consumer lags, the audio is given up but the vector is offered back to the pool. If
  // the pool refuses it as well, it is freed on return.
  if (!ctx.chunks.try_send_keep(block)) (void)ctx.pool_tx.try_send_keep(block);
}

// ---- test session ----

template <class T>
void on_test_session_data_impl(TestSessionCallbackContext& ctx, std::span<const T> samples) {
  AudioBlock mono;
  if (ctx.channels >= 2) {
    mono.reserve(samples.size() / ctx.channels + 1);
    for (std::size_t i = 0; i < samples.size(); i += ctx.channels) {
      const std::size_t end = std::min<std::size_t>(samples.size(), i + ctx.channels);
      float sum = 0.0f;
      for (std::size_t j = i; j < end; ++j) sum += sample_to_f32(samples[j]);
      // Divides by the samples really present, unlike the other two paths: a lone 0.5 at the end
      // of a stereo buffer stays 0.5.
      mono.push_back(sum / static_cast<float>(end - i));
    }
  } else {
    mono.reserve(samples.size());
    for (auto s : samples) mono.push_back(sample_to_f32(s));
  }
  // Without a resampler the samples go out at the stream's own rate. With one, the conversion runs
  // inside this callback, even when the rate is already 16000.
  auto resampled = ctx.resample_linear ? ctx.resample_linear(mono, ctx.sample_rate, 16000) : std::move(mono);
  (void)ctx.audio.try_send(std::move(resampled));
}

}  // namespace

std::uint64_t dropped_mic_chunks() { return g_dropped_mic.load(std::memory_order_relaxed); }
// Reading and clearing are one atomic step, so a drop counted at the same moment falls into this
// count or the next and is not lost.
std::uint64_t take_dropped_mic_chunks() { return g_dropped_mic.exchange(0, std::memory_order_relaxed); }
std::uint64_t float_mic_callbacks() { return g_float_mic_callbacks.load(std::memory_order_relaxed); }

void on_mic_data(MicCallbackContext& ctx, std::span<const float> samples) { on_mic_data_impl(ctx, samples); }
void on_mic_data(MicCallbackContext& ctx, std::span<const std::int16_t> samples) { on_mic_data_impl(ctx, samples); }
void on_mic_data(MicCallbackContext& ctx, std::span<const std::uint16_t> samples) { on_mic_data_impl(ctx, samples); }

void forward_mic_chunk(std::uint16_t channels, std::span<const float> samples, std::atomic<std::uint64_t>& forwarded,
                       Sender<AudioBlock>& chunks) {
  forward_mic_chunk_impl(channels, samples, forwarded, chunks);
}
void forward_mic_chunk(std::uint16_t channels, std::span<const std::int16_t> samples,
                       std::atomic<std::uint64_t>& forwarded, Sender<AudioBlock>& chunks) {
  forward_mic_chunk_impl(channels, samples, forwarded, chunks);
}
void forward_mic_chunk(std::uint16_t channels, std::span<const std::uint16_t> samples,
                       std::atomic<std::uint64_t>& forwarded, Sender<AudioBlock>& chunks) {
  forward_mic_chunk_impl(channels, samples, forwarded, chunks);
}

// Only asks for the rebuild; the stream is not touched from its own error callback. Without a hook
// the error is just logged.
void on_mic_stream_error(MicCallbackContext& ctx, platform::SampleFormat format, const std::string& error) {
  QL_ERROR("", "Mic error: {}", error);
  if (ctx.request_mic_reinit)
    ctx.request_mic_reinit(fmt::format("mic stream error callback ({})", platform::sample_format_name(format)));
}

std::optional<platform::CaptureCallbacks> mic_stream_callbacks(std::shared_ptr<MicCallbackContext> ctx,
                                                               platform::SampleFormat format) {
  switch (format) {
    case platform::SampleFormat::F32: return mic_callbacks_for<float>(std::move(ctx), format);
    case platform::SampleFormat::I16: return mic_callbacks_for<std::int16_t>(std::move(ctx), format);
    case platform::SampleFormat::U16: return mic_callbacks_for<std::uint16_t>(std::move(ctx), format);
    default: return std::nullopt;
  }
}

void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const float> samples) {
  on_warm_mic_data_impl(ctx, samples);
}
void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const std::int16_t> samples) {
  on_warm_mic_data_impl(ctx, samples);
}
void on_warm_mic_data(WarmMicCallbackContext& ctx, std::span<const std::uint16_t> samples) {
  on_warm_mic_data_impl(ctx, samples);
}

void on_warm_mic_stream_error(WarmMicCallbackContext& ctx, const std::string& error) {
  QL_WARN("[WarmMic]", "Audio device layer reported a stream error: {}", error);
  // The flag is the only signal to the stream's owner. Nothing in these callbacks lowers it, so
  // one error stays visible however many buffers follow.
  ctx.stream_error->store(true, std::memory_order_release);
}

void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const float> samples) {
  on_test_session_data_impl(ctx, samples);
}
void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const std::int16_t> samples) {
  on_test_session_data_impl(ctx, samples);
}
void on_test_session_data(TestSessionCallbackContext& ctx, std::span<const std::uint16_t> samples) {
  on_test_session_data_impl(ctx, samples);
}

void on_test_session_stream_error(const std::string& error) {
  QL_WARN("[TestSession]", "capture stream error: {}", error);
}

}  // namespace ql::audio
