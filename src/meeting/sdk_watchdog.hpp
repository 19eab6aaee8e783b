#pragma once
// The meeting loop's SDK silence watchdog: during a meeting that nothing
// records locally, when the SDK agent has said nothing since it was last
// initialised and has been silent for more than two minutes, the bridge is
// re-initialised, at most once every five minutes. One step of every tick
// of the loop; the loop owns one watchdog per run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/bridge.hpp"

namespace ql::meeting {

// Silence longer than this (not equal) counts.
inline constexpr std::uint64_t kSdkSilenceLimitMs = 120000;
// The least time between two re-initialisations asked for by one loop.
inline constexpr std::chrono::seconds kSdkReinitSpacing{300};

// What the tick decided before this step.
struct SdkWatchdogTick {
  bool computed_active = false;
  bool meeting_active = false;
  bool recording_active = false;
};

// Not shared: the loop's task owns it.
class SdkSilenceWatchdog {
 public:
  // Whether this tick asks for a re-initialisation; when it does, `now`
  // becomes the last request. The clock's readings are taken from `events`
  // (milliseconds) and `now` (the spacing).
  bool should_reinitialize(const SdkWatchdogTick& tick, const dazize_desktop::SdkEventClock& events, Instant now);

  // The step: when should_reinitialize says so, logs the silence (measured
  // again) and spawns the bridge's re-initialisation without waiting for
  // it. True when it did.
  bool check(Runtime& runtime, EventBus& events, const std::shared_ptr<dazize_desktop::DazizeDesktopBridge>& bridge,
             const SdkWatchdogTick& tick);

  std::optional<Instant> last_reinitialization() const { return last_reinit_; }

 private:
  std::optional<Instant> last_reinit_;
};

}  // namespace ql::meeting
