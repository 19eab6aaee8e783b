#pragma once
// Shared by the net tests: a multi-threaded runtime with the real clock, and
// a way to run one coroutine to its end from the test thread.

#include <chrono>

#include "core/runtime.hpp"

namespace ql::net::test {

inline std::unique_ptr<Runtime> make_net_runtime() {
  return std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 1});
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ql::net::test
