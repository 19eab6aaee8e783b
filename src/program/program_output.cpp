#include "program/program_output.hpp"

#include <cstdio>
#include <mutex>

namespace ql::program {

void print_line(const std::string& line) {
  static std::mutex print_mutex;
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ql::program
