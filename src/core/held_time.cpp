/*
 * Counts overlapping holds under a mutex and times only the stretches in which at least one is
 * held, adding each finished stretch to a running total.
 */
#include "core/held_time.hpp"

namespace ql {

HeldTime::Hold HeldTime::hold() {
  {
    std::lock_guard lock(mutex_);
    // Only the first hold starts the stretch: holds from 0 to 10 s and from 5 to 15 s count as 15
    // s, not 20.
    if (holds_++ == 0) since_ = clock_.now();
  }
  return Hold(shared_from_this());
}

void HeldTime::end_one() {
  std::lock_guard lock(mutex_);
  if (--holds_ == 0) ended_ += clock_.now() - since_;
}

Duration HeldTime::total() const {
  std::lock_guard lock(mutex_);
  return holds_ == 0 ? ended_ : ended_ + (clock_.now() - since_);
}

bool HeldTime::held() const {
  std::lock_guard lock(mutex_);
  return holds_ > 0;
}

}  // namespace ql
