// The recording's audio mixer task:
// - CPU per simulated hour: one hour of 10 ms microphone and system-audio
//   blocks through the mixer to a draining save side, on the manual runtime
//   (the figure includes the simulated producers and the timer machinery,
//   so it is an upper bound). Goal: well under 1 % of a core.
// - Pacing jitter: the interval between blocks as the save side receives
//   them on the real clock, against the 20 ms grid.
// - Memory over a 2-hour simulated recording whose save side takes blocks
//   10 % slower than they come: the bounded channel drops (counted) instead
//   of growing; resident memory is sampled along the way.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/audio_mixer.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/settings_store.hpp"

namespace {

using namespace std::chrono_literals;
using namespace ql;
using namespace ql::audio;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Sends a 10 ms block (480 samples) every 10 ms of the clock until `until`.
Task<void> mixer_bench_producer(Clock& clock, Sender<CaptureAudioMessage> tx, Instant until, float value) {
  while (clock.now() < until) {
    (void)tx.try_send(AudioBlock(480, value));
    co_await sleep_for(clock, 10ms);
  }
}

// Takes one block every `period` (a save side that keeps up, or one that is slower).
Task<void> mixer_bench_consumer(Clock& clock, Receiver<AudioBlock> rx, Duration period, std::uint64_t* taken,
                                std::size_t* longest_queue) {
  for (;;) {
    if (period == Duration::zero()) {
      auto block = co_await rx.recv();
      if (!block) co_return;
      ++*taken;
      continue;
    }
    *longest_queue = std::max(*longest_queue, rx.size());
    auto block = rx.try_recv();
    if (!block && block.error() == RecvError::Disconnected) co_return;
    if (block) ++*taken;
    co_await sleep_for(clock, period);
  }
}

struct MixerBenchRun {
  std::uint64_t blocks = 0;
  std::size_t longest_queue = 0;
  AudioPipelineDrops lost;
  std::vector<std::pair<double, double>> rss;  // (simulated hours, MiB)
  double cpu_seconds = 0;
};

MixerBenchRun run_simulated(Duration length, Duration consumer_period) {
  auto runtime = Runtime::manual();
  EventBus events;
  SettingsStores settings;
  AudioHealthCounters health;
  MicReinitRequest reinit;
  auto ch = create_audio_pipeline_channels();
  auto recording = std::make_shared<std::atomic<bool>>(true);
  MixerBenchRun out;
  auto lost = std::make_shared<AudioPipelineDrops>();
  AudioMixerInputs in{RecorderApp{*runtime, events, settings}, runtime->clock().now(), ch.mic_samples.rx,
                      ch.speaker_samples.rx, ch.mixed_output.tx, recording};
  in.health = &health;
  in.mic_reinit = &reinit;
  in.lost = lost;
  const Instant end = runtime->clock().now() + length;
  auto mixer = spawn(runtime->executor(), run_audio_mixer(std::move(in)));
  spawn_detached(runtime->executor(), mixer_bench_producer(runtime->clock(), ch.mic_samples.tx, end, 0.01f), "mic");
  spawn_detached(runtime->executor(), mixer_bench_producer(runtime->clock(), ch.speaker_samples.tx, end, 0.02f), "spk");
  spawn_detached(runtime->executor(),
                 mixer_bench_consumer(runtime->clock(), ch.mixed_output.rx, consumer_period, &out.blocks,
                                      &out.longest_queue),
                 "save");
  ch = {};
  const double cpu0 = thread_cpu_seconds();
  const Duration step = 60s;
  for (Duration t{0}; t < length; t += step) {
    runtime->advance(step);
    const double hours = std::chrono::duration<double>(t + step).count() / 3600.0;
    if (out.rss.empty() || hours - out.rss.back().first >= 0.25 - 1e-9) out.rss.emplace_back(hours, resident_mib());
  }
  recording->store(false);
  runtime->advance(2s);
  out.cpu_seconds = thread_cpu_seconds() - cpu0;
  out.lost = *lost;
  return out;
}

void BM_MixerCpuPerSimulatedHour(benchmark::State& state) {
  MixerBenchRun run;
  for (auto _ : state) run = run_simulated(1h, Duration::zero());
  state.counters["cpu_s_per_hour"] = run.cpu_seconds;
  state.counters["core_percent"] = run.cpu_seconds / 3600.0 * 100.0;
  state.counters["blocks"] = static_cast<double>(run.blocks);
  std::printf("mixer: %.3f CPU s per simulated hour = %.4f %% of one core (goal: well under 1 %%); %llu blocks\n",
              run.cpu_seconds, run.cpu_seconds / 3600.0 * 100.0, static_cast<unsigned long long>(run.blocks));
}
BENCHMARK(BM_MixerCpuPerSimulatedHour)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MixerMemoryTwoHoursSaveTenPercentSlow(benchmark::State& state) {
  MixerBenchRun run;
  for (auto _ : state) run = run_simulated(2h, std::chrono::duration_cast<Duration>(20ms / 0.9));
  const double first = run.rss.empty() ? 0 : run.rss.front().second;
  double peak = 0;
  for (auto& [h, mib] : run.rss) peak = std::max(peak, mib);
  state.counters["rss_first_mib"] = first;
  state.counters["rss_peak_mib"] = peak;
  state.counters["dropped_save_blocks"] = static_cast<double>(run.lost.mixed_output);
  state.counters["longest_save_queue"] = static_cast<double>(run.longest_queue);
  std::printf("2 h with the save side 10 %% slow: saved %llu blocks, dropped %llu (counted), longest save queue %zu "
              "blocks (bound %zu)\n",
              static_cast<unsigned long long>(run.blocks), static_cast<unsigned long long>(run.lost.mixed_output),
              run.longest_queue, kPipelineStreamCapacity);
  for (auto& [h, mib] : run.rss) std::printf("  rss at %.2f h: %.1f MiB\n", h, mib);
}
BENCHMARK(BM_MixerMemoryTwoHoursSaveTenPercentSlow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Real clock: the receive time of each block on the save side.
void BM_MixerPacingJitter(benchmark::State& state) {
  std::vector<double> intervals_ms;
  for (auto _ : state) {
    Runtime runtime(RuntimeOptions{2, 1});
    EventBus events;
    SettingsStores settings;
    AudioHealthCounters health;
    MicReinitRequest reinit;
    auto ch = create_audio_pipeline_channels();
    auto recording = std::make_shared<std::atomic<bool>>(true);
    AudioMixerInputs in{RecorderApp{runtime, events, settings}, runtime.clock().now(), ch.mic_samples.rx,
                        ch.speaker_samples.rx, ch.mixed_output.tx, recording};
    in.health = &health;
    in.mic_reinit = &reinit;
    const Instant end = runtime.clock().now() + 10s;
    auto mixer = spawn(runtime.executor(), run_audio_mixer(std::move(in)));
    spawn_detached(runtime.executor(), mixer_bench_producer(runtime.clock(), ch.mic_samples.tx, end, 0.01f), "mic");
    auto rx = ch.mixed_output.rx;
    ch = {};
    std::vector<std::chrono::steady_clock::time_point> stamps;
    while (std::chrono::steady_clock::now() < end) {
      auto block = rx.recv_blocking(std::chrono::steady_clock::now() + 1s);
      if (block) stamps.push_back(std::chrono::steady_clock::now());
    }
    recording->store(false);
    runtime.block_on(mixer.join());
    // Skip the first second (the start-up catch-up).
    for (std::size_t i = 51; i < stamps.size(); ++i)
      intervals_ms.push_back(std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
  }
  std::vector<double> dev;
  for (double x : intervals_ms) dev.push_back(std::fabs(x - 20.0));
  std::sort(dev.begin(), dev.end());
  const double mean = dev.empty() ? 0 : std::accumulate(dev.begin(), dev.end(), 0.0) / static_cast<double>(dev.size());
  const double p99 = dev.empty() ? 0 : dev[dev.size() * 99 / 100];
  const double worst = dev.empty() ? 0 : dev.back();
  state.counters["mean_abs_jitter_ms"] = mean;
  state.counters["p99_abs_jitter_ms"] = p99;
  state.counters["max_abs_jitter_ms"] = worst;
  std::printf("pacing over %zu intervals: |interval - 20 ms| mean %.3f ms, p99 %.3f ms, max %.3f ms\n", dev.size(),
              mean, p99, worst);
}
BENCHMARK(BM_MixerPacingJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
