#pragma once
// CountedHold: one hold on an owner that counts the holds on it (a time
// held, a transcription in progress, a process held still). The owner
// makes it; it gives itself back once, by release() or at its end, by
// calling the owner's `End`, and keeps the owner alive until then. An empty
// (default or moved-from) hold gives nothing back.
//
// Not safe for concurrent use itself; the owner's `End` is called on the
// thread that releases it.

#include <memory>
#include <utility>

namespace ql {

template <class Owner, void (Owner::*End)()>
class CountedHold {
 public:
  CountedHold() = default;
  CountedHold(CountedHold&& other) noexcept : owner_(std::move(other.owner_)) {}
  CountedHold& operator=(CountedHold&& other) noexcept {
    if (this != &other) {
      release();
      owner_ = std::move(other.owner_);
    }
    return *this;
  }
  CountedHold(const CountedHold&) = delete;
  CountedHold& operator=(const CountedHold&) = delete;
  ~CountedHold() { release(); }

  // Ends it now; later calls do nothing.
  void release() {
    if (auto owner = std::exchange(owner_, nullptr)) ((*owner).*End)();
  }
  explicit operator bool() const { return owner_ != nullptr; }

 private:
  friend Owner;
  explicit CountedHold(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<Owner> owner_;
};

}  // namespace ql
