#include "cloud/recent_reads.hpp"

#include <optional>
#include <utility>

#include "core/wait_list.hpp"

namespace ql::cloud {

struct RecentReads::Flight {
  // Under the owner's mutex.
  bool done = false;
  std::optional<Result<Value>> result;
  Instant at{};
  WaitList waiters;
};

RecentReads::RecentReads() = default;
RecentReads::~RecentReads() = default;

void RecentReads::forget_all() {
  std::lock_guard lock(mutex_);
  ++generation_;
  // A read on its way still answers those who joined it; nobody new joins.
  flights_.clear();
}

void RecentReads::settle(const std::string& key, const std::shared_ptr<Flight>& flight, std::uint64_t generation,
                         Result<Value> result, Instant at) {
  std::lock_guard lock(mutex_);
  if (flight->done) return;
  flight->done = true;
  const bool keep = result.has_value() && generation == generation_;
  flight->result = std::move(result);
  flight->at = at;
  if (!keep) {
    if (auto it = flights_.find(key); it != flights_.end() && it->second == flight) flights_.erase(it);
  }
  flight->waiters.notify_all();
}

Task<Result<RecentReads::Value>> RecentReads::read(Clock& clock, Want want, std::string key, Read read) {
  std::shared_ptr<Flight> flight;
  std::uint64_t generation = 0;
  {
    std::unique_lock lock(mutex_);
    const auto now = clock.now();
    // Answers past their time go, so that keys read once do not pile up.
    std::erase_if(flights_, [&](const auto& entry) { return entry.second->done && now - entry.second->at > kRecentReadKeep; });
    if (auto it = flights_.find(key); it != flights_.end()) {
      auto found = it->second;
      if (found->done && want == Want::recent) co_return *found->result;
      if (!found->done) {
        const auto deadline = now + kRecentReadJoinLimit;
        while (!found->done && clock.now() < deadline) {
          const auto seen = found->waiters.version();
          lock.unlock();
          (void)co_await found->waiters.wait(mutex_, seen, &clock, deadline);
          lock.lock();
        }
        if (found->done) co_return *found->result;
        // Still on its way after the join limit: this reader asks for itself.
        lock.unlock();
        co_return co_await read();
      }
    }
    flight = std::make_shared<Flight>();
    flights_[key] = flight;
    generation = generation_;
  }
  // Those who joined are answered however this reader leaves the read.
  struct Unanswered {
    RecentReads& reads;
    const std::string& key;
    const std::shared_ptr<Flight>& flight;
    std::uint64_t generation;
    Clock& clock;
    ~Unanswered() { reads.settle(key, flight, generation, fail("The Quillory request stopped before it was answered"), clock.now()); }
  } unanswered{*this, key, flight, generation, clock};
  auto result = co_await read();
  settle(key, flight, generation, result, clock.now());
  co_return result;
}

}  // namespace ql::cloud
