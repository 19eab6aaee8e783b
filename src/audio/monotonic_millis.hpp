#pragma once
// Milliseconds since a fixed origin, read from an injected clock. The program
// measures from the process-wide start instant on the real clock; tests pick
// an origin on their ManualClock.

#include <cstdint>

#include "core/clock.hpp"

namespace ql::audio {

class MonotonicMillis {
 public:
  // `clock` must outlive this value.
  MonotonicMillis(const Clock& clock, Instant origin) : clock_(&clock), origin_(origin) {}
  // Measures from process_start_instant().
  static MonotonicMillis since_process_start(const Clock& clock) {
    return MonotonicMillis(clock, process_start_instant());
  }
  // Whole milliseconds since the origin; 0 before it. Safe for concurrent use
  // by multiple threads when the clock is.
  std::uint64_t now_ms() const;
  const Clock& clock() const { return *clock_; }
  Instant origin() const { return origin_; }

 private:
  const Clock* clock_;
  Instant origin_;
};

}  // namespace ql::audio
