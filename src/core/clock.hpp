#pragma once
// The injectable clock. Every "now", sleep, deadline and interval in the
// program goes through a Clock, so tests can drive time by hand with
// ManualClock and never sleep for real durations.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

namespace ql {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;

// The monotonic instant taken when the process first asked for it (at
// latest, the first call). Shared by every component that reports
// "milliseconds since start".
Instant process_start_instant();

class Clock {
 public:
  using TimerId = std::uint64_t;
  // Called exactly once: with true when the deadline passed, with false when
  // the timer was cancelled before it fired.
  using TimerCallback = std::function<void(bool fired)>;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines and durations.
  virtual Instant now() const = 0;
  // Wall-clock time, for time stamps shown to people or stored.
  virtual SystemTime system_now() const = 0;

  // Arranges for `callback` to run on `executor` once `deadline` has passed.
  // Safe for concurrent use by multiple threads.
  virtual TimerId schedule(Instant deadline, boost::asio::any_io_executor executor,
                           TimerCallback callback) = 0;
  // Cancels a scheduled timer; its callback runs with false unless it has
  // already fired. Unknown ids are ignored. Safe from any thread. A timer
  // that comes due while cancel() runs may still call back with true
  // afterwards: callbacks must hold what they use (never a raw pointer to
  // something the cancelling code frees).
  virtual void cancel(TimerId id) = 0;
};

// Whole milliseconds from `started` to the clock's now, for timings in logs.
inline std::int64_t millis_since(const Clock& clock, Instant started) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
}

// The last instant at or before `t` that is a whole multiple of `grid` of
// the clock's own time. Periodic waits that fall on one grid expire
// together and wake their thread once. REQUIRES: grid > 0.
inline Instant floor_to_grid(Instant t, Duration grid) {
  const Duration since = t.time_since_epoch();
  Duration past = since % grid;
  if (past < Duration::zero()) past += grid;
  return t - past;
}

// The real clock: std::chrono::steady_clock and system_clock, timers on Asio.
class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  Instant now() const override;
  SystemTime system_now() const override;
  TimerId schedule(Instant deadline, boost::asio::any_io_executor executor,
                   TimerCallback callback) override;
  void cancel(TimerId id) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// A clock that moves only when a test advances it. Due timers fire in
// deadline order (ties in scheduling order), with now() set to each timer's
// own deadline while it fires; a timer scheduled for now() or earlier fires
// at once.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(SystemTime system_start = SystemTime(std::chrono::seconds(1'700'000'000)));
  Instant now() const override;
  SystemTime system_now() const override;
  TimerId schedule(Instant deadline, boost::asio::any_io_executor executor,
                   TimerCallback callback) override;
  void cancel(TimerId id) override;

  // The earliest pending deadline, if any.
  std::optional<Instant> next_deadline() const;
  // Moves now() to `to` (never backwards) without firing anything.
  void set_now(Instant to);
  // Fires (posts) every timer whose deadline is <= now(). Returns how many.
  std::size_t fire_due();
  // Number of timers still waiting.
  std::size_t pending() const;
  // Cancels every pending timer (their callbacks run with false).
  void cancel_all();
  // Forgets, without running them, the timers that would wake on `context`:
  // a runtime that shuts its context down calls it, since the clock may
  // outlive the context, and a timer's executor (a strand of the context)
  // must be let go while the context's services still stand.
  void drop_timers_of(const boost::asio::execution_context& context);

 private:
  struct Entry {
    boost::asio::any_io_executor executor;
    TimerCallback callback;
  };
  mutable std::mutex mutex_;
  Instant now_;
  SystemTime system_start_;
  Instant start_;
  TimerId next_id_ = 1;
  std::map<std::pair<Instant, TimerId>, Entry> timers_;
};

// A duration as the logs show it: "5s", "2.5s", "500ms", "750us", "12ns".
std::string format_log_duration(Duration d);

}  // namespace ql
