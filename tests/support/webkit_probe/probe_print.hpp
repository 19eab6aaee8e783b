#pragma once
// The probes' one way to print: a whole line on the standard output, flushed
// at once (the test reads the probe's output file while the probe runs),
// from any thread without lines mixing.

#include <cstdio>
#include <mutex>
#include <string>

namespace ql::webkit_probe {

inline void probe_print(const std::string& line) {
  static std::mutex print_mutex;
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ql::webkit_probe
