#pragma once
// A watched value with one writer and counted readers. The capture and live
// tasks hold receivers and wake when the value changes; the session holds
// the sender. A write with no receiver alive does nothing at all: the value
// stays, the version stays and nobody is woken.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/watched.hpp"

namespace ql::audio {

namespace detail {
template <class T>
struct WatchShared {
  explicit WatchShared(T initial) : value(std::move(initial)) {}
  Watched<T> value;
  std::atomic<std::size_t> receivers{0};
};
}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchShared<T>> s) : shared_(std::move(s)) {
    shared_->receivers.fetch_add(1);
  }
  WatchReceiver(const WatchReceiver& o) : WatchReceiver(o.shared_) {}
  WatchReceiver& operator=(const WatchReceiver& o) {
    if (this != &o) {
      WatchReceiver copy(o);
      std::swap(shared_, copy.shared_);
    }
    return *this;
  }
  ~WatchReceiver() {
    if (shared_) shared_->receivers.fetch_sub(1);
  }

  T get() const { return shared_->value.get(); }
  std::pair<std::uint64_t, T> snapshot() const { return shared_->value.snapshot(); }
  // Waits until the version moves past `seen`.
  boost::asio::awaitable<std::pair<std::uint64_t, T>> changed(std::uint64_t seen) {
    return shared_->value.changed(seen);
  }

 private:
  std::shared_ptr<detail::WatchShared<T>> shared_;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : shared_(std::make_shared<detail::WatchShared<T>>(std::move(initial))) {}

  // Stores `value`, advances the version and wakes the receivers, but only
  // while at least one receiver exists. Returns whether the value was written.
  bool send(T value) {
    if (shared_->receivers.load() == 0) return false;
    shared_->value.set(std::move(value));
    return true;
  }
  T current() const { return shared_->value.get(); }
  std::uint64_t version() const { return shared_->value.version(); }
  std::size_t receiver_count() const { return shared_->receivers.load(); }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(shared_); }

 private:
  std::shared_ptr<detail::WatchShared<T>> shared_;
};

}  // namespace ql::audio
