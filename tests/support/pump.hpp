#pragma once
// Waiting in a test whose program runs on the manual runtime while its
// network work completes in real time: the test pumps (runs the runtime, or
// whatever else serves the program, without moving its clock) until what it
// waits for has happened, and moves the clock in small steps with a little
// real time after each.

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/runtime.hpp"

namespace ql::test {

// Calls `step` (one round of the program's work) until `done`, pausing 1 ms
// of real time between rounds; false when `limit` of real time passed first.
inline bool pump_until(const std::function<void()>& step, const std::function<bool()>& done,
                       std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    step();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// pump_until with the manual runtime run until idle as the round.
inline bool pump_runtime_until(Runtime& runtime, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return pump_until([&] { runtime.run_until_idle(); }, done, limit);
}

// Moves `runtime`'s clock by `d` in steps of `step`, calling `settle` after
// each (the caller's pump for a moment of real time).
inline void advance_in_steps(Runtime& runtime, std::chrono::milliseconds d, std::chrono::milliseconds step,
                             const std::function<void()>& settle) {
  while (d.count() > 0) {
    const auto s = std::min(d, step);
    runtime.advance(s);
    settle();
    d -= s;
  }
}

// The pump of a fixture whose program runs on one manual runtime: the
// fixture derives from it and points `pumped_runtime` at that runtime in
// its constructor.
class ManualRuntimePump {
 public:
  // Runs the runtime (real time passes, its clock does not) until `done`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return pump_runtime_until(*pumped_runtime, done, limit);
  }
  // Lets real time pass for network work already under way.
  void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
  }
  // Moves the clock by `d` in steps of `step`, letting network work settle
  // briefly after each.
  void advance(std::chrono::milliseconds d, std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
    advance_in_steps(*pumped_runtime, d, step, [&] { pump_for(std::chrono::milliseconds(2)); });
  }

 protected:
  Runtime* pumped_runtime = nullptr;
};

}  // namespace ql::test
