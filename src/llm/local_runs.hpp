#pragma once
// Admission of local model runs. A runner uses several processor threads
// for its whole run, so two at once on a small machine take far longer than
// the same two one after the other (each slows the other down until both
// reach their time-outs). Runs are therefore admitted in arrival order, at
// most `capacity` at once; a caller that has to wait is told how many runs
// are ahead of it, and a caller that stops waiting leaves the queue.
//
// A recording's own transcription comes first: a gate built over the
// machine's processors and the TranscriptionActivity (core) admits fewer
// runs while recordings transcribe, the threads they keep busy taken off
// the processors it counts, and on a small machine none: a run waits until
// the transcription has ended, its caller told that this is why. A run
// already under way when a transcription begins is held the same way: past
// the places the transcriptions leave (the later admitted first), its
// runner's process is held still (llm/holdable_process.hpp), the time it is
// held is left out of its time limit and of its caller's, its caller is
// told that the transcription is why it waits, and it goes on where it
// stopped once the places come back. A run whose caller would rather do
// without than wait is stopped instead: its caller has something to fall
// back on now, not at the end of a recording.
//
// Every admitted run carries a stop token: the run's caller requests a stop
// when it is cancelled, and close() requests one on every run at once (the
// program's exit), after which nothing more is admitted.
//
// Safe for concurrent use from any task or thread. The gate must outlive
// the runtime whose tasks wait on it (it lives in the services record).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/counted_hold.hpp"
#include "core/error.hpp"
#include "core/held_time.hpp"
#include "core/runtime.hpp"
#include "core/transcription_activity.hpp"
#include "core/wait_list.hpp"
#include "llm/holdable_process.hpp"

namespace ql::llm {

inline constexpr std::string_view kLocalRunsClosed = "Local AI is shutting down; the request was not started.";

// What holds a waiting run back.
enum class LocalRunWaitReason {
  OtherRuns,      // runs admitted or waiting before it fill the places
  Transcription,  // the recordings' transcriptions take the places it would have,
                  // or all of them
};

// What a waiting caller is told.
struct LocalRunWait {
  // The runs running and waiting before it.
  std::size_t ahead = 0;
  LocalRunWaitReason reason = LocalRunWaitReason::OtherRuns;
  bool operator==(const LocalRunWait&) const = default;
};

// What the gate is given of a caller that waits for its run.
struct LocalRunCaller {
  // Told when the run cannot start at once, again while it waits each time
  // what holds it back changes (a transcription that began or ended), and
  // each time its admitted run is held for a transcription; never while a
  // lock of the gate is held, and never two calls at once. Kept with the
  // run until its place is given back or forget_caller().
  std::function<void(const LocalRunWait&)> on_wait;
  // The caller's held time (core/held_time.hpp): held while the run waits
  // for its place and while it is held, for a limit of the caller's that
  // leaves that time out. Null: none.
  std::shared_ptr<HeldTime> held_time;
  // The clock the run's own held time is counted on (LocalRun::held_for);
  // null: it is not counted. Must outlive the run.
  Clock* clock = nullptr;
};

// One admitted run as the gate keeps it: its stop, and the holds the gate
// puts on it. Its runner reads it (on the runner's thread) while the gate
// holds and lets it go on (on the thread whose transcription began or
// ended). Safe for concurrent use.
class LocalRun : public std::enable_shared_from_this<LocalRun> {
  void off_process();

 public:
  // Made by the gate only.
  LocalRun(bool waits, LocalRunCaller caller);
  LocalRun(const LocalRun&) = delete;
  LocalRun& operator=(const LocalRun&) = delete;

  // Stop requested by the caller, by close(), or never.
  std::stop_token stop_token() const { return stop_.get_token(); }
  void request_stop() { stop_.request_stop(); }

  // The runner's process, named by the run's runner while it runs on it:
  // held still whenever the run is held, until it ends (or is destroyed).
  using OnProcess = CountedHold<LocalRun, &LocalRun::off_process>;
  // Names `process` (never null) as the run's runner, held still at once
  // when the run is held now.
  [[nodiscard]] OnProcess runs_on(std::shared_ptr<HoldableProcess> process);

  // The time the run has been held since it was admitted, a hold under way
  // counted up to now: what its time limit leaves out. Zero without a
  // clock (LocalRunCaller).
  Duration held_for() const;
  // Whether the gate holds it now.
  bool held() const;

  // The caller has gone: it is told nothing more, and a call of it under
  // way has returned. Its held time is still held while the run is held.
  void forget_caller();

 private:
  friend class LocalRunGate;
  // By the gate: true when it was not held before.
  bool hold();
  // True when it was held before.
  bool go_on();
  void tell(const LocalRunWait& wait);

  std::stop_source stop_;
  // False: the caller would rather do without than wait (try_admit).
  const bool waits_;
  const std::shared_ptr<HeldTime> caller_held_;
  const std::shared_ptr<HeldTime> own_held_;
  mutable std::mutex mutex_;
  bool held_ = false;
  std::shared_ptr<HoldableProcess> process_;
  HoldableProcess::Hold process_hold_;
  HeldTime::Hold caller_hold_;
  HeldTime::Hold own_hold_;
  std::mutex tell_mutex_;
  std::function<void(const LocalRunWait&)> on_wait_;
};

class LocalRunGate : public std::enable_shared_from_this<LocalRunGate> {
 public:
  // One admitted run. Releasing it (destruction) lets the next caller in.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) noexcept;
    ~Ticket() { release(); }
    // Stop requested by the caller, by close(), or never.
    std::stop_token stop_token() const { return run_ ? run_->stop_token() : std::stop_token(); }
    // Requests the run's stop (the caller gave up).
    void request_stop() const {
      if (run_) run_->request_stop();
    }
    // The admitted run (null for an empty ticket), for its runner.
    const std::shared_ptr<LocalRun>& run() const { return run_; }
    explicit operator bool() const { return gate_ != nullptr; }
    // Gives the place back now, by the one that ran the runner once it has
    // ended; a later release, or the destructor, does nothing. The run
    // stays, so a caller's request_stop() meanwhile is harmless.
    void release();

   private:
    friend class LocalRunGate;
    Ticket(std::shared_ptr<LocalRunGate> gate, std::shared_ptr<LocalRun> run)
        : gate_(std::move(gate)), run_(std::move(run)) {}
    std::shared_ptr<LocalRunGate> gate_;
    std::shared_ptr<LocalRun> run_;
  };

  // At least one run at a time, whatever else runs.
  explicit LocalRunGate(std::size_t capacity);
  // capacity_for_cores(cores) runs at a time, capacity_beside(cores, busy)
  // while `transcriptions` keep `busy` threads busy. `transcriptions` must
  // not be null.
  LocalRunGate(unsigned cores, std::shared_ptr<TranscriptionActivity> transcriptions);

  // The runs `cores` usable processors (core/processors.hpp) take at once:
  // one a runner's four threads, at least one.
  static std::size_t capacity_for_cores(unsigned cores);
  // The runs they take beside transcriptions that keep `busy_threads` of
  // them busy: capacity_for_cores(cores) when none, else one a runner's four
  // threads of those left, possibly none.
  static std::size_t capacity_beside(unsigned cores, unsigned busy_threads);

  // Waits for a place, first come first served, the caller told and its
  // time held as LocalRunCaller says; once admitted, the run may be held
  // for a transcription (above). Errors: kLocalRunsClosed after close().
  // Throws system_error(operation_aborted) when the waiting task is
  // cancelled; it then leaves the queue.
  Task<Result<Ticket>> admit(LocalRunCaller caller);
  Task<Result<Ticket>> admit(std::function<void(const LocalRunWait&)> on_wait = {}) {
    return admit(LocalRunCaller{.on_wait = std::move(on_wait)});
  }

  // A place now, or none when the runs are full, a transcription takes the
  // place, or others wait (the caller that would rather do without than
  // wait; its run is stopped where a waiting one would be held). Errors:
  // kLocalRunsClosed.
  Result<std::optional<Ticket>> try_admit();

  // Requests a stop on every admitted run, lets the held ones go on (to
  // their ends), and refuses every later admit (those waiting now too).
  // Returns how many runs were asked to stop.
  std::size_t close();

  // The admitted runs, held ones too.
  std::size_t running() const;
  // The admitted runs held now.
  std::size_t held() const;
  std::size_t waiting() const;
  // The runs admitted at once while nothing transcribes.
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_now() const;
  bool try_take_locked(std::uint64_t ticket, const std::shared_ptr<LocalRun>& run);
  // REQUIRES: mutex_ held; `ticket` waits.
  LocalRunWait wait_of_locked(std::uint64_t ticket) const;
  // REQUIRES: mutex_ held. Holds the admitted runs past the places there
  // are now (or stops them), lets the others go on, and returns the runs
  // newly held with what their callers are to be told (outside the lock).
  std::vector<std::pair<std::shared_ptr<LocalRun>, LocalRunWait>> hold_past_places_locked();
  void leave(const std::shared_ptr<LocalRun>& run);

  const std::size_t capacity_;
  const unsigned cores_ = 0;
  const std::shared_ptr<TranscriptionActivity> transcriptions_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_ticket_ = 1;
  std::set<std::uint64_t> waiting_;
  // In the order they were admitted.
  std::vector<std::shared_ptr<LocalRun>> running_;
  WaitList list_;
  // Last: let go first, so no call of it reaches a gate being destroyed.
  TranscriptionActivity::Subscription transcriptions_changed_;
};

}  // namespace ql::llm
