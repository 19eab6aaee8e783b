#pragma once
// What a benchmark reads of its own memory: a field of /proc/self/status
// in KiB (VmRSS, VmHWM, ...), and the reset of the peak to the current
// resident size, so that one step's peak can be read on its own.

#include <fstream>
#include <string>

namespace ql::bench {

// The field's value in KiB, or -1 when the kernel does not report it.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Resets VmHWM to the current resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace ql::bench
