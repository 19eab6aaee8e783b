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
// already under way when a transcription begins goes on.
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

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "core/transcription_activity.hpp"
#include "core/wait_list.hpp"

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
    std::stop_token stop_token() const { return stop_ ? stop_->get_token() : std::stop_token(); }
    // Requests the run's stop (the caller gave up).
    void request_stop() const {
      if (stop_) stop_->request_stop();
    }
    explicit operator bool() const { return gate_ != nullptr; }
    // Gives the place back now, by the one that ran the runner once it has
    // ended; a later release, or the destructor, does nothing. The stop
    // source stays, so a caller's request_stop() meanwhile is harmless.
    void release();

   private:
    friend class LocalRunGate;
    Ticket(std::shared_ptr<LocalRunGate> gate, std::shared_ptr<std::stop_source> stop)
        : gate_(std::move(gate)), stop_(std::move(stop)) {}
    std::shared_ptr<LocalRunGate> gate_;
    std::shared_ptr<std::stop_source> stop_;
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

  // Waits for a place, first come first served. `on_wait` is called when
  // the caller cannot start at once, before the wait, and again while it
  // waits each time the reason changes (a transcription that began or
  // ended); never while a lock of the gate is held. Errors: kLocalRunsClosed
  // after close(). Throws system_error(operation_aborted) when the waiting
  // task is cancelled; it then leaves the queue.
  Task<Result<Ticket>> admit(std::function<void(const LocalRunWait&)> on_wait = {});

  // A place now, or none when the runs are full, a transcription takes the
  // place, or others wait (the caller that would rather do without than
  // wait). Errors: kLocalRunsClosed.
  Result<std::optional<Ticket>> try_admit();

  // Requests a stop on every admitted run and refuses every later admit
  // (those waiting now too). Returns how many runs were asked to stop.
  std::size_t close();

  std::size_t running() const;
  std::size_t waiting() const;
  // The runs admitted at once while nothing transcribes.
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_now() const;
  bool try_take_locked(std::uint64_t ticket, const std::shared_ptr<std::stop_source>& stop);
  // REQUIRES: mutex_ held; `ticket` waits.
  LocalRunWait wait_of_locked(std::uint64_t ticket) const;
  void leave(const std::shared_ptr<std::stop_source>& stop);

  const std::size_t capacity_;
  const unsigned cores_ = 0;
  const std::shared_ptr<TranscriptionActivity> transcriptions_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::uint64_t next_ticket_ = 1;
  std::set<std::uint64_t> waiting_;
  std::set<std::shared_ptr<std::stop_source>> running_;
  WaitList list_;
  // Last: let go first, so no call of it reaches a gate being destroyed.
  TranscriptionActivity::Subscription transcriptions_changed_;
};

}  // namespace ql::llm
