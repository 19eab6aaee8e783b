#pragma once
// The signals that tell a billable live loop to close its stream.

#include <cstdint>
#include <optional>
#include <utility>

#include "core/watched.hpp"

namespace ql::recording_core {

// A receiver of a watched boolean: the shared value plus the last version
// this receiver saw.
class WatchedBoolReceiver {
 public:
  explicit WatchedBoolReceiver(Watched<bool> value) : value_(std::move(value)), seen_(value_.version()) {}
  // Reads the current value and marks its version seen.
  bool read_and_mark_seen() {
    auto [version, value] = value_.snapshot();
    seen_ = version;
    return value;
  }
  std::uint64_t seen_version() const { return seen_; }
  // True when the value changed since it was last marked seen.
  bool has_changed() const { return value_.version() != seen_; }

 private:
  Watched<bool> value_;
  std::uint64_t seen_;
};

struct LiveStopSignals {
  // The loop must close when this is present and true (for example: the
  // hosted cloud transcript has become the canonical live transcript).
  std::optional<WatchedBoolReceiver> stop_when_true;
  // The loop must close when this is present and false.
  std::optional<WatchedBoolReceiver> stop_when_false;
};

// Reads each present signal and marks it seen; true when the loop must
// close its stream. Both absent: false. Each read holds the value's lock
// only for the read.
bool sample_stream_queues(LiveStopSignals& signals);

}  // namespace ql::recording_core
