// The recording's microphone callback per 10 ms block (48 kHz stereo), for
// each sample format: mean, longest and 99th-percentile call time (goal:
// under 50 us). Then the conversion to mono float alone, ours beside
// libswresample on the same buffers (swr has no unsigned 16-bit format).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "audio/capture_callbacks.hpp"
#include "core/clock.hpp"
#include "core/event_bus.hpp"

namespace {

using namespace ql;
using namespace ql::audio;

// Feeds one fixed sine block again and again through the microphone callback, then through the
// conversion step and libswresample's equivalent. The callback runs time each call separately,
// because their figures are the slow tail and not just the mean; the conversion runs leave timing
// to the benchmark library and report throughput. Wherever a channel is involved, the benchmark
// itself empties it after each block, so it starts each iteration with nothing queued.
constexpr std::size_t kFrames = 480;  // 10 ms at 48 kHz
constexpr std::uint16_t kChannels = 2;

// Builds 960 interleaved samples (480 frames of 2 channels) at half of full scale. For int16 the
// peak is 0.5 * 32767 = 16383.5, cut to 16383. For uint16 the midpoint stands for silence: v = 0
// gives 32767, and v = 0.5 gives 32767.5 + 16383.75, cut to 49151.
template <class T>
std::vector<T> bench_block() {
  std::vector<T> out(kFrames * kChannels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double v = 0.5 * std::sin(static_cast<double>(i) * 0.0575);
    if constexpr (std::is_same_v<T, float>) out[i] = static_cast<float>(v);
    else if constexpr (std::is_same_v<T, std::int16_t>) out[i] = static_cast<std::int16_t>(v * 32767);
    else out[i] = static_cast<std::uint16_t>(32767.5 + v * 32767.5);
  }
  return out;
}

template <class T>
void BM_MicCallbackPerBlock(benchmark::State& state) {
  // The context keeps a raw pointer to events, so the bus must outlive it; being declared first,
  // it is destroyed later.
  RealClock clock;
  EventBus events;
  auto [tx, rx] = make_channel<AudioBlock>(kMicChunkChannelCapacity);
  MicCallbackContext ctx{&events, "bench", std::make_shared<MicSignalWatch>(), MonotonicMillis(clock, clock.now()),
                         std::make_shared<std::atomic<bool>>(true), std::make_shared<MicDeliveryTimes>(),
                         std::make_shared<std::atomic<std::uint64_t>>(0), tx, kChannels, {}};
  const auto block = bench_block<T>();
  std::vector<double> times;
  // Room for 1,048,576 entries, well above the 200,000 iterations registered below, so the vector
  // never reallocates between timed calls.
  times.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    on_mic_data(ctx, std::span<const T>(block));
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // The consumer: keeps the channel from filling (outside the timed call).
    while (rx.try_recv()) {
    }
  }
  std::sort(times.begin(), times.end());
  // Sorted, the last entry is the longest call. With 200,000 calls, p99 is entry 198,000 and p50
  // entry 100,000.
  state.counters["max_us"] = times.back();
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.counters["p50_us"] = times[times.size() / 2];
}

// Each iteration also pays for one channel send and receive, which the libswresample side does not
// have; keep that in mind when comparing the two.
template <class T>
void BM_ConvertOurs(benchmark::State& state) {
  auto [tx, rx] = make_channel<AudioBlock>(kMicChunkChannelCapacity);
  std::atomic<std::uint64_t> forwarded{0};
  const auto block = bench_block<T>();
  for (auto _ : state) {
    forward_mic_chunk(kChannels, std::span<const T>(block), forwarded, tx);
    auto out = rx.try_recv();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

// Fmt must be the packed format matching T, because the block is passed as a single interleaved
// plane.
template <class T, AVSampleFormat Fmt>
void BM_ConvertSwr(benchmark::State& state) {
  AVChannelLayout in_layout, out_layout;
  av_channel_layout_default(&in_layout, kChannels);
  av_channel_layout_default(&out_layout, 1);
  SwrContext* swr = nullptr;
  swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, 48000, &in_layout, Fmt, 48000, 0, nullptr);
  swr_init(swr);
  const auto block = bench_block<T>();
  std::vector<float> out(kFrames);
  for (auto _ : state) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    // Counts are per channel: 480 stereo frames in, up to 480 mono samples out, which is exactly
    // the size of out.
    benchmark::DoNotOptimize(swr_convert(swr, &o, kFrames, &in, kFrames));
    // Makes the compiler treat the samples written to out as used.
    benchmark::ClobberMemory();
  }
  // Counts all 960 input samples, not the 480 frames, just as the other conversion benchmark does,
  // so the rates are comparable.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
  swr_free(&swr);
}

// The fixed count gives the percentile a large base: 2,000 calls lie at or above p99.
BENCHMARK(BM_MicCallbackPerBlock<float>)->Name("mic_callback/F32")->Iterations(200000);
BENCHMARK(BM_MicCallbackPerBlock<std::int16_t>)->Name("mic_callback/I16")->Iterations(200000);
BENCHMARK(BM_MicCallbackPerBlock<std::uint16_t>)->Name("mic_callback/U16")->Iterations(200000);
BENCHMARK(BM_ConvertOurs<float>)->Name("to_mono_f32/ours/F32");
BENCHMARK(BM_ConvertSwr<float, AV_SAMPLE_FMT_FLT>)->Name("to_mono_f32/swr/F32");
BENCHMARK(BM_ConvertOurs<std::int16_t>)->Name("to_mono_f32/ours/I16");
BENCHMARK(BM_ConvertSwr<std::int16_t, AV_SAMPLE_FMT_S16>)->Name("to_mono_f32/swr/I16");
BENCHMARK(BM_ConvertOurs<std::uint16_t>)->Name("to_mono_f32/ours/U16");

}  // namespace

BENCHMARK_MAIN();
