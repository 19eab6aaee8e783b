// Per-block cost of the audio pipeline's sample operations, in nanoseconds
// per input sample, with the allocations each block makes in steady state,
// beside libswresample on the same buffers: the same work where both sides
// compute the same thing (mixing, PCM16), the library's shortest filter
// beside our resampling, and, labelled as different work, its default
// windowed-sinc resampler.
//
// Blocks are 10 ms and 100 ms of audio. The summary at the end prints the
// ratio (libswresample time / ours) and what one hour of 48 kHz audio costs.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "audio/mixing.hpp"
#include "audio/pcm.hpp"
#include "audio/resample.hpp"

// ---- allocation counting ----
// The replacement new/delete pair is malloc/free on both sides; GCC cannot
// see that once it inlines them and warns about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ql::audio;

// Speech-like test signal: a few tones with a slow envelope, in [-0.9, 0.9].
std::vector<float> signal(std::size_t n, std::uint32_t rate, float phase = 0.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate + phase;
    v[i] = static_cast<float>(0.9 * (0.5 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1330 * t) +
                                     0.2 * std::sin(2 * M_PI * 3100 * t)) *
                              (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)));
  }
  return v;
}

// Samples per input block for a block of `ms` at `rate`.
std::size_t block_len(std::uint32_t rate, int ms) { return static_cast<std::size_t>(rate) * ms / 1000; }

// Records per-iteration input samples and allocations.
struct Meter {
  benchmark::State& state;
  std::size_t samples;
  std::uint64_t allocs_before;
  Meter(benchmark::State& s, std::size_t n) : state(s), samples(n), allocs_before(g_allocations.load()) {}
  ~Meter() {
    const auto allocs = g_allocations.load() - allocs_before;
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["allocs/block"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  }
};

SwrContext* make_swr(int in_ch, AVSampleFormat in_fmt, int in_rate, AVSampleFormat out_fmt, int out_rate) {
  AVChannelLayout in_layout, out_layout;
  av_channel_layout_default(&in_layout, in_ch);
  av_channel_layout_default(&out_layout, 1);
  SwrContext* ctx = nullptr;
  if (swr_alloc_set_opts2(&ctx, &out_layout, out_fmt, out_rate, &in_layout, in_fmt, in_rate, 0, nullptr) < 0)
    std::abort();
  return ctx;
}

// ---- mixing: microphone + 0.7 x speaker ----

void BM_Mix_Ours(benchmark::State& state) {
  const auto n = block_len(48000, static_cast<int>(state.range(0)));
  const auto mic_src = signal(n, 48000), spk_src = signal(n, 48000, 0.3f);
  std::vector<float> mic, spk, out;
  mic.reserve(n);
  spk.reserve(n);
  out.reserve(n);
  Meter m(state, n);
  for (auto _ : state) {
    // The live loop appends each taken block to its pending buffers.
    mic.insert(mic.end(), mic_src.begin(), mic_src.end());
    spk.insert(spk.end(), spk_src.begin(), spk_src.end());
    out.clear();
    mix_pending_samples(mic, spk, out, kMicMixGain, kSpeakerMixGain);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Mix_Swr(benchmark::State& state) {
  const auto n = block_len(48000, static_cast<int>(state.range(0)));
  const auto mic_src = signal(n, 48000), spk_src = signal(n, 48000, 0.3f);
  SwrContext* ctx = make_swr(2, AV_SAMPLE_FMT_FLTP, 48000, AV_SAMPLE_FMT_FLT, 48000);
  const double matrix[2] = {kMicMixGain, kSpeakerMixGain};
  swr_set_matrix(ctx, matrix, 1);
  swr_init(ctx);
  std::vector<float> out(n + 64);
  Meter m(state, n);
  for (auto _ : state) {
    const uint8_t* in[2] = {reinterpret_cast<const uint8_t*>(mic_src.data()),
                            reinterpret_cast<const uint8_t*>(spk_src.data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    benchmark::DoNotOptimize(swr_convert(ctx, o, static_cast<int>(out.size()), in, static_cast<int>(n)));
  }
  swr_free(&ctx);
}

// ---- resampling ----

template <bool kInto>
void resample_ours(benchmark::State& state, std::uint32_t from, std::uint32_t to) {
  const auto n = block_len(from, static_cast<int>(state.range(0)));
  const auto in = signal(n, from);
  std::vector<float> out;
  out.reserve(n * to / from + 8);
  Meter m(state, n);
  for (auto _ : state) {
    if constexpr (kInto) {
      resample_audio_into(in, from, to, out);
      benchmark::DoNotOptimize(out.data());
    } else {
      auto r = resample_audio(in, from, to);
      benchmark::DoNotOptimize(r.data());
    }
  }
}

// filter_size 0: the library's default resampler (a 32-tap windowed-sinc
// low-pass per output sample: far more work, and better quality, than ours).
// Otherwise the shortest filter the library offers: filter_size 1 gives one
// tap per input sample the output spans (3 equal-length taps for 48 -> 16
// kHz, like our box average), filter_size 2 two taps interpolated between
// phases (linear_interp), the nearest the library comes to our linear
// interpolation.
void resample_swr(benchmark::State& state, int from, int to, int filter_size = 0) {
  const auto n = block_len(from, static_cast<int>(state.range(0)));
  const auto in = signal(n, from);
  SwrContext* ctx = make_swr(1, AV_SAMPLE_FMT_FLT, from, AV_SAMPLE_FMT_FLT, to);
  if (filter_size > 0) {
    av_opt_set_int(ctx, "filter_size", filter_size, 0);
    av_opt_set_int(ctx, "linear_interp", 1, 0);
  }
  swr_init(ctx);
  std::vector<float> out(static_cast<std::size_t>(swr_get_out_samples(ctx, static_cast<int>(n))) + 256);
  Meter m(state, n);
  for (auto _ : state) {
    const uint8_t* i[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    benchmark::DoNotOptimize(swr_convert(ctx, o, static_cast<int>(out.size()), i, static_cast<int>(n)));
  }
  swr_free(&ctx);
}

void BM_Resample48to16_Ours(benchmark::State& s) { resample_ours<false>(s, 48000, 16000); }
void BM_Resample48to16_OursInto(benchmark::State& s) { resample_ours<true>(s, 48000, 16000); }
void BM_Resample48to16_Swr(benchmark::State& s) { resample_swr(s, 48000, 16000); }
void BM_Resample48to16_SwrShort(benchmark::State& s) { resample_swr(s, 48000, 16000, 1); }
void BM_Resample44to48_Ours(benchmark::State& s) { resample_ours<false>(s, 44100, 48000); }
void BM_Resample44to48_OursInto(benchmark::State& s) { resample_ours<true>(s, 44100, 48000); }
void BM_Resample44to48_Swr(benchmark::State& s) { resample_swr(s, 44100, 48000); }
void BM_Resample44to48_SwrShort(benchmark::State& s) { resample_swr(s, 44100, 48000, 2); }

// ---- PCM16 ----

void BM_Pcm16_Ours(benchmark::State& state) {
  const auto n = block_len(16000, static_cast<int>(state.range(0)));
  const auto in = signal(n, 16000);
  Meter m(state, n);
  for (auto _ : state) {
    auto bytes = f32_to_pcm16_bytes(in);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void BM_Pcm16_OursAppend(benchmark::State& state) {
  const auto n = block_len(16000, static_cast<int>(state.range(0)));
  const auto in = signal(n, 16000);
  std::vector<std::uint8_t> out;
  out.reserve(2 * n);
  Meter m(state, n);
  for (auto _ : state) {
    out.clear();
    append_pcm16_bytes(in, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Pcm16_Swr(benchmark::State& state) {
  const auto n = block_len(16000, static_cast<int>(state.range(0)));
  const auto in = signal(n, 16000);
  SwrContext* ctx = make_swr(1, AV_SAMPLE_FMT_FLT, 16000, AV_SAMPLE_FMT_S16, 16000);
  swr_init(ctx);
  std::vector<std::int16_t> out(n + 64);
  Meter m(state, n);
  for (auto _ : state) {
    const uint8_t* i[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
    benchmark::DoNotOptimize(swr_convert(ctx, o, static_cast<int>(out.size()), i, static_cast<int>(n)));
  }
  swr_free(&ctx);
}

#define QL_BLOCKS Arg(10)->Arg(100)->ArgName("block_ms")
BENCHMARK(BM_Mix_Ours)->QL_BLOCKS;
BENCHMARK(BM_Mix_Swr)->QL_BLOCKS;
BENCHMARK(BM_Resample48to16_Ours)->QL_BLOCKS;
BENCHMARK(BM_Resample48to16_OursInto)->QL_BLOCKS;
BENCHMARK(BM_Resample48to16_Swr)->QL_BLOCKS;
BENCHMARK(BM_Resample48to16_SwrShort)->QL_BLOCKS;
BENCHMARK(BM_Resample44to48_Ours)->QL_BLOCKS;
BENCHMARK(BM_Resample44to48_OursInto)->QL_BLOCKS;
BENCHMARK(BM_Resample44to48_Swr)->QL_BLOCKS;
BENCHMARK(BM_Resample44to48_SwrShort)->QL_BLOCKS;
BENCHMARK(BM_Pcm16_Ours)->QL_BLOCKS;
BENCHMARK(BM_Pcm16_OursAppend)->QL_BLOCKS;
BENCHMARK(BM_Pcm16_Swr)->QL_BLOCKS;

// Keeps ns/sample and allocations per run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    double ns_per_sample;
    double allocs;
  };
  std::map<std::string, Figure> figures;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double samples = r.counters.at("samples").value;
      figures[r.benchmark_name()] = {r.real_accumulated_time * 1e9 / (static_cast<double>(r.iterations) * samples),
                                     r.counters.at("allocs/block").value};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\n%-40s %-9s %12s %12s %10s %14s %14s\n", "operation (ours vs libswresample)", "block",
                "ours ns/smp", "swr ns/smp", "swr/ours", "ours allocs/blk", "1 h @48k (s)");
    // "same work": both sides compute the same thing. "shortest filter": the
    // library's cheapest resampler, close to ours but not identical. "not
    // the same work": the library's default windowed-sinc filter against our
    // box average or linear interpolation; a speed ratio there compares
    // different conversions, not implementations.
    const char* ops[][3] = {
        {"mix mic+0.7*speaker (same work)", "BM_Mix_Ours", "BM_Mix_Swr"},
        {"48->16 kHz box avg vs 3-tap (shortest filter)", "BM_Resample48to16_Ours", "BM_Resample48to16_SwrShort"},
        {"  (into reused buffer)", "BM_Resample48to16_OursInto", "BM_Resample48to16_SwrShort"},
        {"48->16 kHz box avg vs sinc (not the same work)", "BM_Resample48to16_Ours", "BM_Resample48to16_Swr"},
        {"44.1->48 kHz linear vs 2-tap (shortest filter)", "BM_Resample44to48_Ours", "BM_Resample44to48_SwrShort"},
        {"  (into reused buffer)", "BM_Resample44to48_OursInto", "BM_Resample44to48_SwrShort"},
        {"44.1->48 kHz linear vs sinc (not the same work)", "BM_Resample44to48_Ours", "BM_Resample44to48_Swr"},
        {"f32 -> PCM16 (same work)", "BM_Pcm16_Ours", "BM_Pcm16_Swr"},
        {"  (append to reused)", "BM_Pcm16_OursAppend", "BM_Pcm16_Swr"},
    };
    for (const char* block : {"10", "100"}) {
      for (const auto& op : ops) {
        const std::string suffix = std::string("/block_ms:") + block;
        auto ours = figures.find(op[1] + suffix);
        auto swr = figures.find(op[2] + suffix);
        if (ours == figures.end() || swr == figures.end()) continue;
        const double hour_s = ours->second.ns_per_sample * 48000.0 * 3600.0 / 1e9;
        std::printf("%-40s %-9s %12.3f %12.3f %10.2f %14.2f %14.3f\n", op[0], (std::string(block) + " ms").c_str(),
                    ours->second.ns_per_sample, swr->second.ns_per_sample,
                    swr->second.ns_per_sample / ours->second.ns_per_sample, ours->second.allocs, hour_s);
      }
    }
    std::printf(
        "\nallocs/blk: heap allocations per block in steady state (the returned output vector is the one\n"
        "allocation of the value-returning forms; the reusing forms make none). 1 h @48k: one core's time\n"
        "for one hour of 48 kHz audio at the measured rate.\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
