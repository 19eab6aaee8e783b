#include "db/statement_abandon.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ql::db {

namespace {

// The waits of SQLite's own busy handler, in milliseconds.
constexpr int kBusyDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// Stops the running statement (as an interrupt) once abandoned.
int abandon_progress_handler(void* arg) { return static_cast<StatementAbandon*>(arg)->abandoned() ? 1 : 0; }

// Instructions of the virtual machine between two looks at abandonment.
constexpr int kProgressInterval = 1000;

int abandon_aware_busy_handler(void* arg, int count) {
  auto* state = static_cast<StatementAbandon::BusyState*>(arg);
  if (state->owner->abandoned()) return 0;
  state->owner->count_lock_wait();
  const int n = static_cast<int>(std::size(kBusyDelays));
  int delay = kBusyDelays[std::min(count, n - 1)];
  const int left = state->budget_ms - state->waited_ms;
  if (left <= 0) return 0;
  delay = std::min(delay, left);
  // Waiting in short steps keeps the reaction to abandonment prompt.
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  state->waited_ms += delay;
  return state->owner->abandoned() ? 0 : 1;
}

int current_busy_timeout(Connection& c) {
  auto st = c.prepare("PRAGMA busy_timeout");
  if (!st) return 0;
  auto more = st->step();
  if (!more || !*more) return 0;
  return static_cast<int>(st->row().integer("timeout").value_or(0));
}

}  // namespace

void StatementAbandon::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_.store(true);
  // Under the mutex the connection cannot leave `running_` and go back to
  // its pool, so the interrupt reaches only this work's statement. With no
  // statement running the call is a no-op for later statements.
  if (running_) sqlite3_interrupt(running_->handle());
}

bool StatementAbandon::abandoned() const { return abandoned_.load(); }

bool StatementAbandon::running() const {
  std::lock_guard lock(mutex_);
  return running_ != nullptr;
}

bool StatementAbandon::enter(Connection& c) {
  const int budget = current_busy_timeout(c);
  std::lock_guard lock(mutex_);
  if (abandoned_.load()) return false;
  busy_ = BusyState{this, budget, 0};
  sqlite3_busy_handler(c.handle(), abandon_aware_busy_handler, &busy_);
  sqlite3_progress_handler(c.handle(), kProgressInterval, abandon_progress_handler, this);
  running_ = &c;
  return true;
}

void StatementAbandon::leave(Connection& c) {
  std::lock_guard lock(mutex_);
  running_ = nullptr;
  sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
  // Also replaces the busy handler above with the engine's own.
  sqlite3_busy_timeout(c.handle(), busy_.budget_ms);
}

}  // namespace ql::db
