/*
 * Turns a clock reading into whole milliseconds since the origin.
 */
#include "audio/monotonic_millis.hpp"

#include <chrono>

namespace ql::audio {

std::uint64_t MonotonicMillis::now_ms() const {
  const auto now = clock_->now();
  // A negative difference would wrap to a huge unsigned value.
  if (now <= origin_) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - origin_).count());
}

}  // namespace ql::audio
