#pragma once
// A place in a services record for a service that exists only from some
// point of the program's start on (made by a later set-up step, or by a
// test after the record was built). The record is built with the empty
// slot; whoever makes the service fills it once; the users read it each
// time and handle its absence as before it was made. Safe for concurrent
// use: one lock, held only to copy the pointer.

#include <memory>
#include <mutex>
#include <utility>

namespace ql {

template <class T>
class ServiceSlot {
 public:
  ServiceSlot() = default;
  explicit ServiceSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  // The service, or null while none was put in.
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Puts `value` in unless the slot holds one already: the first service
  // stays, as with StateRegistry::manage. True when `value` was taken.
  bool fill(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

// The same for a service the state registry owns, whose life the records
// must not lengthen: the library's database closes when shut-down clears
// the registry, and the application state holds the recording state
// machine, whose session hooks hold the recording services. The slot keeps
// it weakly; get() is null until it is filled and again once its owner has
// let the service go (a user keeps it alive while it holds the pointer).
template <class T>
class WeakServiceSlot {
 public:
  WeakServiceSlot() = default;
  explicit WeakServiceSlot(const std::shared_ptr<T>& value) { fill(value); }
  WeakServiceSlot(const WeakServiceSlot&) = delete;
  WeakServiceSlot& operator=(const WeakServiceSlot&) = delete;

  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_.lock();
  }
  // Takes `value` unless the slot was filled already. True when taken.
  bool fill(const std::shared_ptr<T>& value) {
    std::lock_guard lock(mutex_);
    if (filled_ || !value) return false;
    value_ = value;
    filled_ = true;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<T> value_;
  bool filled_ = false;
};

}  // namespace ql
