#include "core/wait_list.hpp"

#include <atomic>
#include <unordered_set>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace ql {

namespace asio = boost::asio;

namespace {

using Completion = asio::any_completion_handler<void(boost::system::error_code, WaitOutcome)>;

// Runs a waiter's completion on its executor. Should the executor refuse it
// (a strand whose context is shutting down destroys what is posted to it at
// once, on the posting thread), the completion is not destroyed there: that
// thread holds the owner's lock, and destroying the waiting coroutine would
// release its own handle on the owner, taking that lock again. It is handed
// to the context's queue instead, which destroys it later with no lock held.
class Delivery {
 public:
  Delivery(Completion handler, asio::io_context* context, boost::system::error_code ec, WaitOutcome outcome)
      : handler_(std::move(handler)), context_(context), ec_(ec), outcome_(outcome) {}
  Delivery(Delivery&&) noexcept = default;
  Delivery& operator=(Delivery&&) = delete;
  ~Delivery() {
    if (handler_ && context_) asio::post(context_->get_executor(), [h = std::move(handler_)] {});
  }
  void operator()() { std::move(handler_)(ec_, outcome_); }

 private:
  Completion handler_;
  asio::io_context* context_;
  boost::system::error_code ec_;
  WaitOutcome outcome_;
};

asio::io_context* io_context_of(const asio::any_io_executor& executor) {
  const auto inner = detail::strip_strands(executor);
  if (const auto* io = inner.target<asio::io_context::executor_type>()) return &io->context();
  return nullptr;
}

}  // namespace

namespace detail {
asio::any_io_executor strip_strands(asio::any_io_executor ex) {
  using IoStrand = asio::strand<asio::io_context::executor_type>;
  for (;;) {
    if (const auto* s = ex.target<asio::strand<asio::any_io_executor>>()) ex = s->get_inner_executor();
    else if (const auto* s = ex.target<IoStrand>()) ex = s->get_inner_executor();
    else return ex;
  }
}
}  // namespace detail

// A waiter that is never woken holds its coroutine, and the coroutine often
// holds the very owner whose list holds the waiter (a connection's writer
// waiting on the connection's own queue). Pending I/O is destroyed when its
// context shuts down; this service does the same for waiters, so such a
// cycle is freed with the context instead of leaking.
//
// It also keeps a thread that outlives the runtime (an HTTP driver, a
// detached capture thread) from touching the context's strands as they are
// destroyed: a waiter is completed, and its executor used and released,
// only under the registry's lock, and the context's shutdown claims every
// waiter under that same lock. So a completion that started before the
// shutdown ends before it, and one that comes after finds its waiter
// claimed. The lock lives apart from the service, with every waiter
// holding it, since the service itself is freed with the context.
class WaitList::Registry final : public asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    std::unordered_set<Waiter*> waiters;
  };

  static inline asio::execution_context::id id;
  explicit Registry(asio::execution_context& context)
      : asio::execution_context::service(context), state_(std::make_shared<State>()) {}

  const std::shared_ptr<State>& state() const { return state_; }

  // Claims every waiter still queued and destroys its coroutine without
  // running it. Also the service's shutdown, for a context that never had
  // its waits ended first.
  void end_all();

 private:
  void shutdown() override { end_all(); }

  std::shared_ptr<State> state_;
};

// One coroutine waiter. Shared by the list, the deadline timer's callback and
// the cancellation handler; the first of them to claim it completes it.
struct WaitList::Waiter {
  using Handler = Completion;

  Waiter(Handler h, asio::any_io_executor ex, Clock* c)
      : handler(std::move(h)), executor(std::move(ex)), clock(c), context(io_context_of(executor)) {
    if (context) {
      registry = asio::use_service<Registry>(*context).state();
      std::lock_guard lock(registry->mutex);
      registry->waiters.insert(this);
    }
  }
  ~Waiter() {
    if (!registry) return;
    std::lock_guard lock(registry->mutex);
    registry->waiters.erase(this);
  }

  // Completes the waiter unless another path already did. Returns whether
  // this call was the one. The handler runs on the waiter's executor, never
  // inline: the caller may hold the owner's mutex.
  bool finish(boost::system::error_code ec, WaitOutcome outcome, bool cancel_timer) {
    if (is_claimed()) return false;
    {
      std::unique_lock<std::mutex> lock;
      if (registry) lock = std::unique_lock(registry->mutex);
      if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
      if (registry) registry->waiters.erase(this);
      // Under the lock too: a real clock's timer belongs to the context.
      // Neither clock runs a callback inside cancel, and the callback it
      // releases is never the last hold on this record (the caller's is).
      if (cancel_timer && timer && clock) clock->cancel(*timer);
      // The record may stay in the list after this (a timed-out waiter is
      // only swept out by the next wait or notify, possibly from a thread
      // that outlives the runtime), so it must not keep the executor:
      // releasing a strand after its io_context is gone reads freed memory.
      auto ex = std::move(executor);
      executor = {};
      asio::post(ex, Delivery(std::move(handler), context, ec, outcome));
    }
    return true;
  }
  bool is_claimed() const { return claimed.load(std::memory_order_acquire); }

  std::atomic<bool> claimed{false};
  Handler handler;
  asio::any_io_executor executor;
  Clock* clock;
  asio::io_context* context;
  // The context's waiters and the lock that completing one takes; empty
  // for an executor that is not an io_context's.
  std::shared_ptr<Registry::State> registry;
  // Set before the record is shared with anyone who reads it.
  std::optional<Clock::TimerId> timer;
};

void end_waits(asio::execution_context& context) {
  if (asio::has_service<WaitList::Registry>(context)) asio::use_service<WaitList::Registry>(context).end_all();
}

void WaitList::Registry::end_all() {
  // The coroutines are destroyed outside the lock: their destructors end
  // other waits, which come back here.
  for (;;) {
    std::vector<Completion> orphans;
    {
      std::lock_guard lock(state_->mutex);
      for (Waiter* w : state_->waiters) {
        if (w->claimed.exchange(true, std::memory_order_acq_rel)) continue;
        orphans.push_back(std::move(w->handler));
        w->executor = {};
      }
      state_->waiters.clear();
    }
    if (orphans.empty()) return;
  }
}

WaitList::~WaitList() {
  for (auto& w : waiters_) w->finish(asio::error::operation_aborted, WaitOutcome::Notified, true);
}

WaitList::Wakeup WaitList::notify_all_later() {
  ++version_;
  // Take the list first: finishing a record posts work, and nothing may
  // see the list half cleared.
  Wakeup wake;
  wake.waiters_ = std::move(waiters_);
  waiters_.clear();
  if (threads_waiting_ > 0) wake.threads_ = &thread_waiters_;
  return wake;
}

WaitList::Wakeup::Wakeup(Wakeup&& other) noexcept
    : waiters_(std::move(other.waiters_)), threads_(std::exchange(other.threads_, nullptr)) {
  other.waiters_.clear();
}

WaitList::Wakeup& WaitList::Wakeup::operator=(Wakeup&& other) noexcept {
  if (this != &other) {
    run();
    waiters_ = std::move(other.waiters_);
    other.waiters_.clear();
    threads_ = std::exchange(other.threads_, nullptr);
  }
  return *this;
}

void WaitList::Wakeup::run() {
  // A record claimed meanwhile (its deadline, its cancellation) is left
  // alone by finish().
  auto woken = std::move(waiters_);
  waiters_.clear();
  for (auto& w : woken) w->finish({}, WaitOutcome::Notified, true);
  // The owner holds the list (and so this condition variable) for as long
  // as the notifier holds the owner.
  if (auto* threads = std::exchange(threads_, nullptr)) threads->notify_all();
}

// The same wake-up, done at once, under the owner's mutex.
void WaitList::notify_all() { notify_all_later().run(); }

// Not a coroutine itself: the operation is handed straight to the awaiting
// coroutine. (GCC 12 can destroy a temporary in a co_await operand twice;
// with a strand executor captured there, that released the strand early.)
asio::awaitable<WaitOutcome> WaitList::wait(std::mutex& owner, std::uint64_t seen, Clock* clock,
                                            std::optional<Instant> deadline) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code, WaitOutcome)>(
      // Runs synchronously when the caller awaits: `owner` and `this` are
      // only used here, never by the timer or the cancellation handler.
      [this, &owner, seen, clock, deadline](auto handler) {
        // The awaiting coroutine's executor: its task's strand.
        asio::any_io_executor executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::lock_guard lock(owner);
        if (version_ != seen) {
          auto* context = io_context_of(executor);
          asio::post(executor, Delivery(Completion(std::move(handler)), context, {}, WaitOutcome::Notified));
          return;
        }
        std::erase_if(waiters_, [](const std::shared_ptr<Waiter>& w) { return w->is_claimed(); });
        auto waiter = std::make_shared<Waiter>(Waiter::Handler(std::move(handler)), executor, clock);
        if (clock && deadline) {
          waiter->timer = clock->schedule(*deadline, executor, [waiter](bool fired) {
            if (fired) waiter->finish({}, WaitOutcome::TimedOut, false);
          });
        }
        waiters_.push_back(waiter);
        if (slot.is_connected()) {
          slot.assign([waiter](asio::cancellation_type) {
            waiter->finish(asio::error::operation_aborted, WaitOutcome::Notified, true);
          });
        }
      },
      asio::use_awaitable);
}

WaitOutcome WaitList::wait_blocking(std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
  ++threads_waiting_;
  WaitOutcome outcome = WaitOutcome::Notified;
  while (version_ == seen) {
    if (deadline) {
      if (thread_waiters_.wait_until(lock, *deadline) == std::cv_status::timeout && version_ == seen) {
        outcome = WaitOutcome::TimedOut;
        break;
      }
    } else {
      thread_waiters_.wait(lock);
    }
  }
  --threads_waiting_;
  return outcome;
}

}  // namespace ql
