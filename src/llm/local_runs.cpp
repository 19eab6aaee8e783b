#include "llm/local_runs.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace ql::llm {

namespace {
// A runner's thread count (llm/inference.cpp passes "-t 4").
constexpr unsigned kRunnerThreads = 4;
}  // namespace

LocalRunGate::Ticket& LocalRunGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

void LocalRunGate::Ticket::release() {
  if (!gate_) return;
  auto gate = std::move(gate_);
  gate->leave(stop_);
}

LocalRunGate::LocalRunGate(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

LocalRunGate::LocalRunGate(unsigned cores, std::shared_ptr<TranscriptionActivity> transcriptions)
    : capacity_(capacity_for_cores(cores)), cores_(cores), transcriptions_(std::move(transcriptions)) {
  // A transcription's end frees places: the waiters look again.
  transcriptions_changed_ = transcriptions_->subscribe([this] {
    std::lock_guard lock(mutex_);
    list_.notify_all();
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

bool LocalRunGate::try_take_locked(std::uint64_t ticket, const std::shared_ptr<std::stop_source>& stop) {
  if (closed_) return true;
  if (running_.size() >= capacity_now() || waiting_.empty() || *waiting_.begin() != ticket) return false;
  // Taken in the same hold of the lock that counted the place free, so no
  // other waiter can count it free too.
  waiting_.erase(waiting_.begin());
  running_.insert(stop);
  return true;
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

Task<Result<LocalRunGate::Ticket>> LocalRunGate::admit(std::function<void(const LocalRunWait&)> on_wait) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return fail(std::string(kLocalRunsClosed));
    ticket = next_ticket_++;
    waiting_.insert(ticket);
  }
  QueuePlace place{mutex_, waiting_, list_, ticket};
  auto stop = std::make_shared<std::stop_source>();
  // As wait_until, with the caller told (outside the lock) when it first
  // has to wait and whenever what holds it back changes.
  std::optional<LocalRunWait> told;
  for (;;) {
    std::uint64_t seen = 0;
    std::optional<LocalRunWait> tell;
    {
      std::lock_guard lock(mutex_);
      if (try_take_locked(ticket, stop)) break;
      const auto now = wait_of_locked(ticket);
      if (!told || told->reason != now.reason) tell = told = now;
      seen = list_.version();
    }
    if (tell && on_wait) on_wait(*tell);
    co_await list_.wait(mutex_, seen);
  }
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      // A place taken just before the close is given back.
      if (running_.erase(stop)) list_.notify_all();
      co_return fail(std::string(kLocalRunsClosed));
    }
  }
  co_return Ticket(shared_from_this(), std::move(stop));
}

Result<std::optional<LocalRunGate::Ticket>> LocalRunGate::try_admit() {
  std::lock_guard lock(mutex_);
  if (closed_) return fail(std::string(kLocalRunsClosed));
  if (running_.size() >= capacity_now() || !waiting_.empty()) return std::optional<Ticket>();
  auto stop = std::make_shared<std::stop_source>();
  running_.insert(stop);
  return std::optional<Ticket>(Ticket(shared_from_this(), std::move(stop)));
}

void LocalRunGate::leave(const std::shared_ptr<std::stop_source>& stop) {
  std::lock_guard lock(mutex_);
  if (running_.erase(stop)) list_.notify_all();
}

std::size_t LocalRunGate::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& stop : running_) stop->request_stop();
  list_.notify_all();
  return running_.size();
}

std::size_t LocalRunGate::running() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

std::size_t LocalRunGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace ql::llm
