#pragma once
// Measures the program's own memory (its resident set, Linux's counterpart
// of the working set) and writes it to the log at chosen moments: at fixed
// checkpoints of every recording and when the user switches profiling on.
// Warns in the log when the program grows large.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ql::app {

inline constexpr std::uint64_t kMebibyte = 1024 * 1024;
// Whole MiB above which a check always logs, and the warning levels.
inline constexpr std::uint64_t kAlwaysLogAboveMiB = 1000;
inline constexpr std::uint64_t kGrowthStepMiB = 100;
inline constexpr std::uint64_t kHighMemoryMiB = 2000;
inline constexpr std::uint64_t kCriticalMemoryMiB = 5000;

// "1023 bytes", "1.00 KB", "1.50 MB", "1.00 GB" (two decimals above bytes).
std::string format_bytes(std::uint64_t bytes);

// The resident set of this process from /proc/self/statm; 0 when it cannot
// be read.
std::uint64_t read_process_resident_bytes();

class MemoryProfiler {
 public:
  using Measure = std::function<std::uint64_t()>;
  explicit MemoryProfiler(Measure measure = read_process_resident_bytes) : measure_(std::move(measure)) {}

  // Safe for concurrent use; measurements are serialised.
  std::uint64_t current_process_memory_bytes();
  // Measures, remembers the whole MiB and logs the usage line; returns bytes.
  std::uint64_t log_memory_usage(std::string_view label);
  // Logs when above 1000 MiB, when profiling is on, or when grown by more
  // than 100 MiB since the last logged size; then warns above 2000 MiB and
  // reports a likely leak above 5000 MiB.
  void check_memory_usage(std::string_view label);

  void set_profiling(bool on) { profiling_.store(on, std::memory_order_relaxed); }
  bool profiling() const { return profiling_.load(std::memory_order_relaxed); }
  std::uint64_t last_logged_mib() const { return last_logged_mib_.load(std::memory_order_relaxed); }

 private:
  std::mutex measure_mutex_;
  Measure measure_;
  std::atomic<std::uint64_t> last_logged_mib_{0};
  std::atomic<bool> profiling_{false};
};

// The process's profiler.
MemoryProfiler& memory_profiler();

std::uint64_t current_process_memory_bytes();
std::uint64_t log_memory_usage(std::string_view label);
void check_memory_usage(std::string_view label);

// ---- command bodies (replies: null, null, the size text) ----
void enable_memory_profiling(MemoryProfiler& profiler = memory_profiler());
void disable_memory_profiling(MemoryProfiler& profiler = memory_profiler());
std::string get_app_memory_usage(MemoryProfiler& profiler = memory_profiler());

}  // namespace ql::app
