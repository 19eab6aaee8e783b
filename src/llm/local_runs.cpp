#define QL_LOG_TARGET "quillory_recorder_lib::llm::inference"
#include "llm/local_runs.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "core/logger.hpp"

namespace ql::llm {

namespace {
// A runner's thread count (llm/inference.cpp passes "-t 4").
constexpr unsigned kRunnerThreads = 4;
}  // namespace

LocalRun::LocalRun(bool waits, LocalRunCaller caller)
    : waits_(waits),
      caller_held_(std::move(caller.held_time)),
      own_held_(caller.clock ? std::make_shared<HeldTime>(*caller.clock) : nullptr),
      on_wait_(std::move(caller.on_wait)) {}

LocalRun::OnProcess LocalRun::runs_on(std::shared_ptr<HoldableProcess> process) {
  std::lock_guard lock(mutex_);
  process_ = std::move(process);
  process_hold_ = held_ ? process_->hold() : HoldableProcess::Hold();
  return OnProcess(shared_from_this());
}

void LocalRun::off_process() {
  std::lock_guard lock(mutex_);
  process_hold_.release();
  process_.reset();
}

Duration LocalRun::held_for() const { return own_held_ ? own_held_->total() : Duration::zero(); }

bool LocalRun::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool LocalRun::hold() {
  std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  if (process_) process_hold_ = process_->hold();
  if (own_held_) own_hold_ = own_held_->hold();
  if (caller_held_) caller_hold_ = caller_held_->hold();
  return true;
}

bool LocalRun::go_on() {
  std::lock_guard lock(mutex_);
  if (!held_) return false;
  held_ = false;
  process_hold_.release();
  own_hold_.release();
  caller_hold_.release();
  return true;
}

void LocalRun::tell(const LocalRunWait& wait) {
  std::lock_guard lock(tell_mutex_);
  if (on_wait_) on_wait_(wait);
}

void LocalRun::forget_caller() {
  std::function<void(const LocalRunWait&)> gone;
  std::lock_guard lock(tell_mutex_);
  gone = std::move(on_wait_);
  on_wait_ = nullptr;
}

LocalRunGate::Ticket& LocalRunGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
    run_ = std::move(other.run_);
  }
  return *this;
}

void LocalRunGate::Ticket::release() {
  if (!gate_) return;
  auto gate = std::move(gate_);
  gate->leave(run_);
}

LocalRunGate::LocalRunGate(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

LocalRunGate::LocalRunGate(unsigned cores, std::shared_ptr<TranscriptionActivity> transcriptions)
    : capacity_(capacity_for_cores(cores)), cores_(cores), transcriptions_(std::move(transcriptions)) {
  // A transcription's start takes places, its end gives them back: the
  // runs past the places are held or go on, and the waiters look again.
  transcriptions_changed_ = transcriptions_->subscribe([this] {
    std::vector<std::pair<std::shared_ptr<LocalRun>, LocalRunWait>> told;
    {
      std::lock_guard lock(mutex_);
      list_.notify_all();
      told = hold_past_places_locked();
    }
    for (const auto& [run, wait] : told) run->tell(wait);
  });
}

std::size_t LocalRunGate::capacity_for_cores(unsigned cores) {
  return std::max<std::size_t>(cores / kRunnerThreads, 1);
}

std::size_t LocalRunGate::capacity_beside(unsigned cores, unsigned busy_threads) {
  if (busy_threads == 0) return capacity_for_cores(cores);
  return cores > busy_threads ? (cores - busy_threads) / kRunnerThreads : 0;
}

std::size_t LocalRunGate::capacity_now() const {
  if (!transcriptions_) return capacity_;
  return std::min(capacity_, capacity_beside(cores_, transcriptions_->busy_threads()));
}

LocalRunWait LocalRunGate::wait_of_locked(std::uint64_t ticket) const {
  const auto before = static_cast<std::size_t>(std::distance(waiting_.begin(), waiting_.find(ticket)));
  const std::size_t ahead = running_.size() + before;
  // Within the places that nothing but a transcription takes, or behind
  // others where nothing runs before the transcription ends.
  const std::size_t now = capacity_now();
  if ((ahead < capacity_ && now <= ahead) || now == 0) return {ahead, LocalRunWaitReason::Transcription};
  return {ahead, LocalRunWaitReason::OtherRuns};
}

bool LocalRunGate::try_take_locked(std::uint64_t ticket, const std::shared_ptr<LocalRun>& run) {
  if (closed_) return true;
  if (running_.size() >= capacity_now() || waiting_.empty() || *waiting_.begin() != ticket) return false;
  // Taken in the same hold of the lock that counted the place free, so no
  // other waiter can count it free too.
  waiting_.erase(waiting_.begin());
  running_.push_back(run);
  return true;
}

std::vector<std::pair<std::shared_ptr<LocalRun>, LocalRunWait>> LocalRunGate::hold_past_places_locked() {
  std::vector<std::pair<std::shared_ptr<LocalRun>, LocalRunWait>> told;
  // Held, the state is changed here under the lock, so that a beginning
  // and an end on two threads at once leave the runs as the last count
  // says; only the telling waits for the lock's end.
  const std::size_t places = closed_ ? running_.size() : capacity_now();
  for (std::size_t i = 0; i < running_.size(); ++i) {
    const auto& run = running_[i];
    if (i < places) {
      if (run->go_on()) QL_INFO("", "A held local model run goes on: the transcription has left it a place");
    } else if (!run->waits_) {
      if (!run->stop_.stop_requested())
        QL_INFO("", "Stopping a local model run that would not wait: a recording's transcription takes its place");
      run->request_stop();
    } else if (run->hold()) {
      QL_INFO("", "Holding a local model run still while a recording's transcription takes its place");
      told.emplace_back(run, LocalRunWait{i, LocalRunWaitReason::Transcription});
    }
  }
  return told;
}

namespace {
// Leaves the queue when the waiting task gives up or is cancelled, so the
// callers behind it are not stuck.
struct QueuePlace {
  std::mutex& mutex;
  std::set<std::uint64_t>& waiting;
  WaitList& list;
  std::uint64_t ticket;
  ~QueuePlace() {
    std::lock_guard lock(mutex);
    if (waiting.erase(ticket)) list.notify_all();
  }
};
}  // namespace

Task<Result<LocalRunGate::Ticket>> LocalRunGate::admit(LocalRunCaller caller) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return fail(std::string(kLocalRunsClosed));
    ticket = next_ticket_++;
    waiting_.insert(ticket);
  }
  QueuePlace place{mutex_, waiting_, list_, ticket};
  HeldTime::Hold waiting;
  if (caller.held_time) waiting = caller.held_time->hold();
  auto run = std::make_shared<LocalRun>(true, std::move(caller));
  // As wait_until, with the caller told (outside the lock) when it first
  // has to wait and whenever what holds it back changes.
  std::optional<LocalRunWait> told;
  for (;;) {
    std::uint64_t seen = 0;
    std::optional<LocalRunWait> tell;
    {
      std::lock_guard lock(mutex_);
      if (try_take_locked(ticket, run)) break;
      const auto now = wait_of_locked(ticket);
      if (!told || told->reason != now.reason) tell = told = now;
      seen = list_.version();
    }
    if (tell) run->tell(*tell);
    co_await list_.wait(mutex_, seen);
  }
  waiting.release();
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      // A place taken just before the close is given back.
      if (std::erase(running_, run)) list_.notify_all();
      co_return fail(std::string(kLocalRunsClosed));
    }
  }
  co_return Ticket(shared_from_this(), std::move(run));
}

Result<std::optional<LocalRunGate::Ticket>> LocalRunGate::try_admit() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail(std::string(kLocalRunsClosed));
  if (running_.size() >= capacity_now() || !waiting_.empty()) return std::optional<Ticket>();
  auto run = std::make_shared<LocalRun>(false, LocalRunCaller{});
  running_.push_back(run);
  return std::optional<Ticket>(Ticket(shared_from_this(), std::move(run)));
}

void LocalRunGate::leave(const std::shared_ptr<LocalRun>& run) {
  std::vector<std::pair<std::shared_ptr<LocalRun>, LocalRunWait>> told;
  {
    std::lock_guard lock(mutex_);
    if (!std::erase(running_, run)) return;
    list_.notify_all();
    // A run that leaves may give a held one its place back (and one that a
    // transcription begun a moment ago takes is held here first).
    told = hold_past_places_locked();
  }
  // Out of the gate: nothing holds it any more, and its caller is no
  // longer told.
  run->go_on();
  run->forget_caller();
  for (const auto& [other, wait] : told) other->tell(wait);
}

std::size_t LocalRunGate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& run : running_) run->request_stop();
  // Held runs go on to see their stop (the places are all theirs now).
  (void)hold_past_places_locked();
  list_.notify_all();
  return running_.size();
}

std::size_t LocalRunGate::running() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

std::size_t LocalRunGate::held() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count_if(running_, [](const auto& run) { return run->held(); }));
}

std::size_t LocalRunGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace ql::llm
