// Reads the process's resident size and decides when it deserves a log line. A MemoryProfiler
// measures through the function it was given and remembers the last logged size in whole MiB,
// against which later growth is judged. The free functions without a profiler argument act on one
// shared instance.
#define QL_LOG_TARGET "quillory_recorder_lib::app::memory_profiler"

#include "app/memory_profiler.hpp"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::app {

// The unit is chosen before rounding: 1536 gives "1.50 KB", while 1048575 is still below 1 MiB and
// gives "1024.00 KB".
std::string format_bytes(std::uint64_t bytes) {
  constexpr double kKiB = 1024.0;
  constexpr double kMiB = 1024.0 * 1024.0;
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  const auto b = static_cast<double>(bytes);
  if (bytes < 1024ull * 1024) return fmt::format("{:.2f} KB", b / kKiB);
  if (bytes < 1024ull * 1024 * 1024) return fmt::format("{:.2f} MB", b / kMiB);
  return fmt::format("{:.2f} GB", b / kGiB);
}

std::uint64_t read_process_resident_bytes() {
  // statm: size resident shared text lib data dt, in pages.
  std::ifstream in("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  // With 4096-byte pages, 25600 resident pages make 104857600 bytes, or 100 MiB.
  return resident * static_cast<std::uint64_t>(page);
}

std::uint64_t MemoryProfiler::current_process_memory_bytes() {
  // The measuring function runs under this lock, so it must not call back into the same profiler.
  std::lock_guard lock(measure_mutex_);
  return measure_ ? measure_() : 0;
}

std::uint64_t MemoryProfiler::log_memory_usage(std::string_view label) {
  const auto bytes = current_process_memory_bytes();
  // Moves the baseline for check_memory_usage, downwards as well as upwards.
  last_logged_mib_.store(bytes / kMebibyte, std::memory_order_relaxed);
  QL_INFO("[MEMORY]", "{} - Usage: {} ({} bytes)", label, format_bytes(bytes), bytes);
  return bytes;
}

void MemoryProfiler::check_memory_usage(std::string_view label) {
  const auto bytes = current_process_memory_bytes();
  // Division drops the fraction. With 300 last logged and profiling off, 400 stays silent and 401
  // logs; the baseline starts at 0, so a first check logs from 101.
  const auto mib = bytes / kMebibyte;
  // Only growth counts: a size that has fallen never logs by itself.
  if (mib <= kAlwaysLogAboveMiB && !profiling() && mib <= last_logged_mib() + kGrowthStepMiB) return;
  last_logged_mib_.store(mib, std::memory_order_relaxed);
  const auto text = format_bytes(bytes);
  QL_INFO("[MEMORY]", "{} - Usage: {} ({} bytes)", label, text, bytes);
  if (mib > kHighMemoryMiB) {
    QL_WARN("[MEMORY]", "⚠️ HIGH MEMORY WARNING at {}: {} - Consider investigating", label, text);
  }
  // Not an alternative to the warning above: 5001 MiB writes all three lines.
  if (mib > kCriticalMemoryMiB) {
    QL_ERROR("[MEMORY]", "🚨 CRITICAL MEMORY at {}: {} - Memory leak likely!", label, text);
  }
}

MemoryProfiler& memory_profiler() {
  // Built on first use, which the language makes safe between threads.
  static MemoryProfiler profiler;
  return profiler;
}

std::uint64_t current_process_memory_bytes() { return memory_profiler().current_process_memory_bytes(); }
std::uint64_t log_memory_usage(std::string_view label) { return memory_profiler().log_memory_usage(label); }
void check_memory_usage(std::string_view label) { memory_profiler().check_memory_usage(label); }

void enable_memory_profiling(MemoryProfiler& profiler) {
  // Set before the check, so that the check logs whatever the size.
  profiler.set_profiling(true);
  QL_INFO("[MEMORY]", "Memory profiling enabled");
  profiler.check_memory_usage("profiling-enabled");
}

void disable_memory_profiling(MemoryProfiler& profiler) {
  // Checks still log on growth or above the fixed limit.
  profiler.set_profiling(false);
  QL_INFO("[MEMORY]", "Memory profiling disabled");
}

std::string get_app_memory_usage(MemoryProfiler& profiler) {
  return format_bytes(profiler.current_process_memory_bytes());
}

}  // namespace ql::app
