#pragma once
// Watched<T>: a shared value with a version number; watchers wait for the
// version to move past the one they saw. Copies share the same value. Safe
// for concurrent use by multiple threads and tasks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "core/wait_list.hpp"

namespace ql {

template <class T>
class Watched {
 public:
  explicit Watched(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}

  void set(T value) {
    WaitList::Wakeup wake;  // after the lock below is released
    std::lock_guard lock(state_->mutex);
    state_->value = std::move(value);
    ++state_->version;
    wake = state_->list.notify_all_later();
  }
  // Changes the value in place under the lock; always bumps the version.
  template <class F>
  void modify(F&& f) {
    std::lock_guard lock(state_->mutex);
    f(state_->value);
    ++state_->version;
    state_->list.notify_all();
  }
  T get() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }
  std::pair<std::uint64_t, T> snapshot() const {
    std::lock_guard lock(state_->mutex);
    return {state_->version, state_->value};
  }
  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }
  // Waits until the version is greater than `seen`; returns the new pair.
  boost::asio::awaitable<std::pair<std::uint64_t, T>> changed(std::uint64_t seen) {
    auto state = state_;
    auto& s = *state;
    std::pair<std::uint64_t, T> out;
    co_await wait_until(s.mutex, s.list, [&] {
      if (s.version <= seen) return false;
      out = {s.version, s.value};
      return true;
    });
    co_return out;
  }

 private:
  struct State {
    explicit State(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    WaitList list;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ql
