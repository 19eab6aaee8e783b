#pragma once
// The kept language-model runner held still while a dictation arms. A
// key-down primes the microphone at once and arms it only after the front
// end's own steps (the bar opened, the application in front asked for);
// the same key-down starts the clean-up's runner, whose model load and
// read-ahead take every core of a small machine, and the arm's steps then
// came in a third of a core each: 639 ms after the prime on two cores.
// From the prime (or the arm's own start) until the arm has its answer the
// runner is stopped, so nothing it does stands in the arm's way; it goes
// on where it stopped, later by that time only.
//
// A prime that no arm follows (the microphone warmed at start, after a
// recording) lets the runner go after kArmingHoldLimit. Safe for
// concurrent use; create it with std::make_shared.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime.hpp"
#include "llm/warm_runner.hpp"

namespace ql::dictation {

// Far longer than an arm took to follow its prime on a loaded two-core
// machine, short enough that a press that never arms leaves the clean-up's
// preparation alone soon.
inline constexpr std::chrono::milliseconds kArmingHoldLimit{2000};

class ArmingRunnerHold : public std::enable_shared_from_this<ArmingRunnerHold> {
 public:
  // Holds `runner` still until end() or `limit` of `rt`'s clock from now,
  // whichever comes first; a second begin renews the limit.
  void begin(Runtime& rt, llm::WarmLocalRunner& runner, Duration limit = kArmingHoldLimit);
  // Lets the runner go (the arm has its answer).
  void end();
  bool holding() const;

 private:
  mutable std::mutex mutex_;
  std::optional<llm::WarmLocalRunner::Hold> hold_;
  std::uint64_t generation_ = 0;  // of the latest begin
};

}  // namespace ql::dictation
