#include "core/clock.hpp"

#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ql {

Instant process_start_instant() {
  static const Instant start = std::chrono::steady_clock::now();
  return start;
}

struct RealClock::Impl {
  std::mutex mutex;
  TimerId next_id = 1;
  // Weak: the pending wait owns its timer, so a timer never outlives the
  // io_context it belongs to (the context destroys pending waits when it
  // goes), whatever the clock's own lifetime.
  std::unordered_map<TimerId, std::weak_ptr<boost::asio::steady_timer>> timers;
  // A timer object is not safe for concurrent use, and its executor may run
  // on several threads: two cancels of one timer (a capture stream paused,
  // then destroyed) must not run at once.
  std::mutex cancel_mutex;
};

RealClock::RealClock() : impl_(std::make_shared<Impl>()) {}
RealClock::~RealClock() = default;

Instant RealClock::now() const { return std::chrono::steady_clock::now(); }
SystemTime RealClock::system_now() const { return std::chrono::system_clock::now(); }

Clock::TimerId RealClock::schedule(Instant deadline, boost::asio::any_io_executor executor,
                                   TimerCallback callback) {
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, deadline);
  TimerId id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->next_id++;
    impl_->timers.emplace(id, timer);
  }
  std::weak_ptr<Impl> weak = impl_;
  timer->async_wait([weak, id, timer, cb = std::move(callback)](boost::system::error_code ec) {
    if (auto impl = weak.lock()) {
      std::lock_guard lock(impl->mutex);
      impl->timers.erase(id);
    }
    cb(!ec);
  });
  return id;
}

void RealClock::cancel(TimerId id) {
  std::shared_ptr<boost::asio::steady_timer> timer;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    timer = it->second.lock();
  }
  if (!timer) return;
  // Cancelled here, on the calling thread: the timer's wait was started
  // before its id was handed out, and the mutex keeps two cancels apart;
  // the cancel itself only queues the aborted wait, so no callback runs
  // inside it. (Posting the cancel instead cost every wait that is ended
  // early, a channel's receive woken by a send, one more hand-over between
  // the runtime's threads.) A timer that already fired ignores it; its
  // callback has run (or is queued) with true.
  std::lock_guard lock(impl_->cancel_mutex);
  timer->cancel();
}

ManualClock::ManualClock(SystemTime system_start)
    : now_(Instant(std::chrono::hours(1))), system_start_(system_start), start_(now_) {}

Instant ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

SystemTime ManualClock::system_now() const {
  std::lock_guard lock(mutex_);
  return system_start_ + std::chrono::duration_cast<SystemTime::duration>(now_ - start_);
}

Clock::TimerId ManualClock::schedule(Instant deadline, boost::asio::any_io_executor executor,
                                     TimerCallback callback) {
  std::unique_lock lock(mutex_);
  TimerId id = next_id_++;
  if (deadline <= now_) {
    // Already due, as a steady timer whose deadline has passed: it fires at
    // once. Held for the next fire_due instead, a wait that looked at now()
    // just before a test moved the clock and fired what was due would
    // sleep through the time it was waiting for.
    lock.unlock();
    boost::asio::post(executor, [cb = std::move(callback)] { cb(true); });
    return id;
  }
  timers_.emplace(std::pair{deadline, id}, Entry{std::move(executor), std::move(callback)});
  return id;
}

void ManualClock::cancel(TimerId id) {
  std::optional<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->first.second == id) {
        entry = std::move(it->second);
        timers_.erase(it);
        break;
      }
    }
  }
  if (entry) {
    boost::asio::post(entry->executor, [cb = std::move(entry->callback)] { cb(false); });
  }
}

std::optional<Instant> ManualClock::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

void ManualClock::set_now(Instant to) {
  std::lock_guard lock(mutex_);
  if (to > now_) now_ = to;
}

std::size_t ManualClock::fire_due() {
  std::size_t fired = 0;
  for (;;) {
    std::optional<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      auto it = timers_.begin();
      if (it == timers_.end() || it->first.first > now_) break;
      entry = std::move(it->second);
      timers_.erase(it);
    }
    boost::asio::post(entry->executor, [cb = std::move(entry->callback)] { cb(true); });
    ++fired;
  }
  return fired;
}

void ManualClock::cancel_all() {
  std::map<std::pair<Instant, TimerId>, Entry> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(timers_);
  }
  for (auto& [key, entry] : all) {
    boost::asio::post(entry.executor, [cb = std::move(entry.callback)] { cb(false); });
  }
}

void ManualClock::drop_timers_of(const boost::asio::execution_context& context) {
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (&boost::asio::query(it->second.executor, boost::asio::execution::context) == &context) {
        dropped.push_back(std::move(it->second));
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The callbacks go here, outside the lock: their captures may end waits
  // that take the clock again.
}

std::size_t ManualClock::pending() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

namespace {
// Trims a fixed-point number's trailing zeros ("2.500" -> "2.5", "5.000" -> "5").
std::string trim_fraction(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string format_log_duration(Duration d) {
  const auto ns = d.count();
  if (ns >= 1'000'000'000) return trim_fraction(fmt::format("{:.9f}", static_cast<double>(ns) / 1e9)) + "s";
  if (ns >= 1'000'000) return trim_fraction(fmt::format("{:.6f}", static_cast<double>(ns) / 1e6)) + "ms";
  if (ns >= 1'000) return trim_fraction(fmt::format("{:.3f}", static_cast<double>(ns) / 1e3)) + "us";
  return fmt::format("{}ns", ns);
}

}  // namespace ql
