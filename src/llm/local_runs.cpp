#include "llm/local_runs.hpp"

#include <algorithm>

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

std::size_t LocalRunGate::capacity_for_cores(unsigned cores) {
  return std::max<std::size_t>(cores / kRunnerThreads, 1);
}

bool LocalRunGate::try_take_locked(std::uint64_t ticket, const std::shared_ptr<std::stop_source>& stop) {
  if (closed_) return true;
  if (running_.size() >= capacity_ || waiting_.empty() || *waiting_.begin() != ticket) return false;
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

Task<Result<LocalRunGate::Ticket>> LocalRunGate::admit(std::function<void(std::size_t ahead)> on_wait) {
  std::uint64_t ticket = 0;
  std::size_t ahead = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return fail(std::string(kLocalRunsClosed));
    ticket = next_ticket_++;
    waiting_.insert(ticket);
    if (running_.size() >= capacity_ || *waiting_.begin() != ticket) ahead = running_.size() + waiting_.size() - 1;
  }
  QueuePlace place{mutex_, waiting_, list_, ticket};
  if (ahead > 0 && on_wait) on_wait(ahead);
  auto stop = std::make_shared<std::stop_source>();
  co_await wait_until(mutex_, list_, [&] { return try_take_locked(ticket, stop); });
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
  if (running_.size() >= capacity_ || !waiting_.empty()) return std::optional<Ticket>();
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
