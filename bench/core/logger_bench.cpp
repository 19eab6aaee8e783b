// Logger figures beside spdlog's asynchronous logger writing the same lines
// to the same kind of file:
//  - enqueue latency (p50, p99) of one log call with 8 producer threads;
//  - writer throughput, lines per second from the first call to the last
//    line flushed to disk.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "core/logger.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The latency run logs kThreads * kPerThread = 160,000 lines per logger; the throughput run logs
// its lines from one thread.
constexpr int kThreads = 8;
constexpr int kPerThread = 20000;
constexpr int kThroughputLines = 400000;
const std::string kMessage = "[AUDIO] mixer block 4800 samples, mic level -23.5 dBFS, system level -40.1 dBFS";

struct Percentiles {
  double p50_ns, p99_ns;
};

// log_one is shared by reference and called from all producers at once, so it must be thread-safe.
// i counts per thread, so the same number comes from every producer.
template <class LogOne>
Percentiles enqueue_latency(LogOne log_one) {
  std::vector<std::vector<long>> samples(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& s = samples[t];
      // Reserved up front so that no reallocation disturbs the producers between samples. The
      // push_back comes after the second clock reading and is not part of the figure.
      s.reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) {
        auto a = Clock::now();
        log_one(i);
        auto b = Clock::now();
        s.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<long> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  // With 160,000 sorted samples these are elements 80,000 and 158,400. Merging all threads first
  // gives percentiles over every call, not an average of per-thread ones.
  return {double(all[all.size() / 2]), double(all[all.size() * 99 / 100])};
}

// Clears what an earlier run left under the same name, so the log files start empty.
fs::path fresh_dir(const char* name) {
  auto d = fs::temp_directory_path() / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

int main() {
  // ---- ours ----
  auto ours_dir = fresh_dir("ql-bench-logger");
  // Declared outside the block so the results outlive the logger, which is destroyed before the
  // next measurement starts.
  Percentiles ours_lat;
  double ours_tput;
  {
    ql::log::LoggerOptions o;
    o.level = ql::log::Level::Info;
    ql::log::Logger logger(o);
    logger.set_log_dir(ours_dir);
    logger.set_debug_logging(true);
    // The channel keeps its default capacity here, so the burst may overflow it; the dropped count
    // printed below belongs with these latencies.
    ours_lat = enqueue_latency([&](int i) {
      logger.write(ql::log::Record{ql::log::Level::Info, "bench", "bench/core/logger_bench.cpp", 1,
                                   kMessage + std::to_string(i)});
    });
    logger.flush(std::chrono::seconds(30));
    std::printf("ours: dropped under the 8-thread burst: %llu of %d\n",
                static_cast<unsigned long long>(logger.dropped()), kThreads * kPerThread);
  }
  {
    ql::log::LoggerOptions o;
    o.level = ql::log::Level::Info;
    o.channel_capacity = kThroughputLines + 16;  // no drops: measure the writer
    ql::log::Logger logger(o);
    logger.set_log_dir(ours_dir);
    logger.set_debug_logging(true);
    auto a = Clock::now();
    for (int i = 0; i < kThroughputLines; ++i)
      logger.write(ql::log::Record{ql::log::Level::Info, "bench", "bench/core/logger_bench.cpp", 1, kMessage});
    // The clock is read only after the flush returns, so the time covers writing the queued lines
    // and not just queueing them.
    logger.flush(std::chrono::seconds(60));
    ours_tput = kThroughputLines / std::chrono::duration<double>(Clock::now() - a).count();
  }

  // ---- spdlog async ----
  auto sp_dir = fresh_dir("ql-bench-spdlog");
  Percentiles sp_lat;
  double sp_tput;
  {
    // The pool is global and must exist before thread_pool() is handed to the logger. With
    // overrun_oldest a full queue overwrites its oldest entry, so producers do not wait for the
    // writer.
    spdlog::init_thread_pool(4096, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((sp_dir / "recorder.log").string());
    auto lg = std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(),
                                                     spdlog::async_overflow_policy::overrun_oldest);
    lg->set_pattern("%10oms %-5l %s:%# %v");
    // The message and number are formatted on the calling thread, as the string is joined inside
    // our timed call above.
    sp_lat = enqueue_latency([&](int i) { lg->info("{}{}", kMessage, i); });
    lg->flush();
    // The logger holds only a weak pointer to the pool, so this ends the worker thread and lets
    // the next block create a pool of another size.
    spdlog::shutdown();
  }
  {
    // 400,016 slots for 400,000 lines: the block policy never has to make the producer wait.
    spdlog::init_thread_pool(kThroughputLines + 16, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((sp_dir / "recorder2.log").string());
    auto lg = std::make_shared<spdlog::async_logger>("bench2", sink, spdlog::thread_pool(),
                                                     spdlog::async_overflow_policy::block);
    lg->set_pattern("%10oms %-5l %s:%# %v");
    auto a = Clock::now();
    for (int i = 0; i < kThroughputLines; ++i) lg->info("{}", kMessage);
    spdlog::shutdown();  // drains the queue and flushes
    sp_tput = kThroughputLines / std::chrono::duration<double>(Clock::now() - a).count();
  }

  std::printf("enqueue latency, 8 producers x %d lines:\n", kPerThread);
  std::printf("  ours   p50 %8.0f ns  p99 %8.0f ns\n", ours_lat.p50_ns, ours_lat.p99_ns);
  std::printf("  spdlog p50 %8.0f ns  p99 %8.0f ns\n", sp_lat.p50_ns, sp_lat.p99_ns);
  // Below 1 means ours is faster here; for the throughput ratio further down it is above 1.
  std::printf("  ratio ours/spdlog: p50 %.2f  p99 %.2f\n", ours_lat.p50_ns / sp_lat.p50_ns,
              ours_lat.p99_ns / sp_lat.p99_ns);
  std::printf("writer throughput, %d lines to file:\n", kThroughputLines);
  std::printf("  ours   %10.0f lines/s\n  spdlog %10.0f lines/s\n  ratio ours/spdlog %.2f\n", ours_tput, sp_tput,
              ours_tput / sp_tput);
  fs::remove_all(ours_dir);
  fs::remove_all(sp_dir);
  return 0;
}
