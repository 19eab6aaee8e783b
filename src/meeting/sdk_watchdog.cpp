#define QL_LOG_TARGET "quillory_recorder_lib::meeting::detection"
#include "meeting/sdk_watchdog.hpp"

#include "core/logger.hpp"
#include "meeting/sdk_reinit.hpp"

namespace ql::meeting {
namespace {

std::uint64_t silence_ms(const dazize_desktop::SdkEventClock& events) {
  const std::uint64_t now = events.now_ms();
  const std::uint64_t last = events.last_event_ms();
  return now > last ? now - last : 0;
}

}  // namespace

bool SdkSilenceWatchdog::should_reinitialize(const SdkWatchdogTick& tick, const dazize_desktop::SdkEventClock& events,
                                             Instant now) {
  if (!tick.computed_active || !tick.meeting_active || tick.recording_active) return false;
  if (events.event_since_init() || events.last_event_ms() == 0) return false;
  if (silence_ms(events) <= kSdkSilenceLimitMs) return false;
  if (last_reinit_ && now - *last_reinit_ < kSdkReinitSpacing) return false;
  last_reinit_ = now;
  return true;
}

bool SdkSilenceWatchdog::check(Runtime& runtime, EventBus& events,
                               const std::shared_ptr<dazize_desktop::DazizeDesktopBridge>& bridge,
                               const SdkWatchdogTick& tick) {
  if (!should_reinitialize(tick, bridge->events, runtime.clock().now())) return false;
  QL_WARN("[MeetingDetect]", "Dazize SDK silent for {}s during an active meeting; reinitializing the bridge",
          silence_ms(bridge->events) / 1000);
  spawn_sdk_bridge_reinitialization(runtime, events, bridge);
  return true;
}

}  // namespace ql::meeting
