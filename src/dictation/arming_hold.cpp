#include "dictation/arming_hold.hpp"

#include <exception>
#include <utility>

namespace ql::dictation {

void ArmingRunnerHold::begin(Runtime& rt, llm::WarmLocalRunner& runner, Duration limit) {
  // Taken before the one it replaces is given back: the runner never
  // starts again in between.
  llm::WarmLocalRunner::Hold hold = runner.hold_still();
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    hold_ = std::move(hold);
    generation = ++generation_;
  }
  Clock& clock = rt.clock();
  const Instant until = clock.now() + limit;
  spawn_detached(
      rt.executor(),
      [weak = weak_from_this(), &clock, until, generation]() -> Task<void> {
        try {
          co_await sleep_until(clock, until);
        } catch (const std::exception&) {
          co_return;  // the runtime is ending: the hold goes with this record
        }
        auto self = weak.lock();
        if (!self) co_return;
        std::optional<llm::WarmLocalRunner::Hold> ending;
        std::lock_guard lock(self->mutex_);
        if (self->generation_ == generation) ending = std::exchange(self->hold_, std::nullopt);
      },
      "arming-runner-hold");
}

void ArmingRunnerHold::end() {
  std::optional<llm::WarmLocalRunner::Hold> ending;
  std::lock_guard lock(mutex_);
  ending = std::exchange(hold_, std::nullopt);
}

bool ArmingRunnerHold::holding() const {
  std::lock_guard lock(mutex_);
  return hold_.has_value() && static_cast<bool>(*hold_);
}

}  // namespace ql::dictation
