#pragma once
// HeldTime: how long a piece of work has been held back by something
// outside it, so that a limit set on the work counts only the time it
// could use. A command that runs a language model is stopped at a limit of
// its own; while its local run waits for a place (another run, or a
// recording's transcription, has it) the work has not begun, and while a
// transcription holds the run still it does not go on: a limit that
// counted that time would stop work that never had its time.
//
// Holds may overlap (two runs of one command waiting at once): the time
// counted is the time during which at least one was held.
//
// Safe for concurrent use from any task or thread.

#include <memory>
#include <mutex>

#include "core/clock.hpp"
#include "core/counted_hold.hpp"

namespace ql {

class HeldTime : public std::enable_shared_from_this<HeldTime> {
  void end_one();

 public:
  // Held from its taking until released (or destroyed).
  using Hold = CountedHold<HeldTime, &HeldTime::end_one>;

  // `clock` must outlive this object.
  explicit HeldTime(Clock& clock) : clock_(clock) {}

  // The work is held from now until the hold ends.
  Hold hold();
  // The time held so far, a hold under way counted up to now.
  Duration total() const;
  // Whether a hold is under way.
  bool held() const;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  unsigned holds_ = 0;
  Instant since_{};
  Duration ended_{};
};

}  // namespace ql
