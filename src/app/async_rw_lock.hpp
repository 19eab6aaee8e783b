#pragma once
// Cell<T> keeps one value behind its own reader-writer lock; AppState holds
// its fields as shared handles of cells so that long-running tasks can keep
// a cell without the record's outer mutex.

#include <memory>
#include <utility>

#include "core/async_rw_lock.hpp"

namespace ql::app {

using ::ql::AsyncRwLock;

// One value behind its own reader-writer lock. Reach it through the guards
// (or the get/set shorthands); share it as std::shared_ptr<Cell<T>>.
template <class T>
class Cell {
 public:
  template <class... Args>
  explicit Cell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  class Read {
   public:
    Read(AsyncRwLock::ReadGuard g, const T* v) : guard_(std::move(g)), value_(v) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    AsyncRwLock::ReadGuard guard_;
    const T* value_;
  };

  class Write {
   public:
    Write(AsyncRwLock::WriteGuard g, T* v) : guard_(std::move(g)), value_(v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    AsyncRwLock::WriteGuard guard_;
    T* value_;
  };

  boost::asio::awaitable<Read> read() { co_return Read(co_await lock_.read(), &value_); }
  boost::asio::awaitable<Write> write() { co_return Write(co_await lock_.write(), &value_); }
  Read read_blocking() { return Read(lock_.read_blocking(), &value_); }
  Write write_blocking() { return Write(lock_.write_blocking(), &value_); }

  // A copy of the value, under the read lock.
  boost::asio::awaitable<T> get() {
    auto r = co_await read();
    co_return *r;
  }
  boost::asio::awaitable<void> set(T value) {
    auto w = co_await write();
    *w = std::move(value);
  }
  T get_blocking() { return *read_blocking(); }
  void set_blocking(T value) { *write_blocking() = std::move(value); }

 private:
  AsyncRwLock lock_;
  T value_;
};

template <class T>
using SharedCell = std::shared_ptr<Cell<T>>;

template <class T, class... Args>
SharedCell<T> make_cell(Args&&... args) {
  return std::make_shared<Cell<T>>(std::forward<Args>(args)...);
}

}  // namespace ql::app
