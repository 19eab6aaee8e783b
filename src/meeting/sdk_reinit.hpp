#pragma once
// Restarting the outside SDK's agent when it has fallen silent during a
// meeting: with the options it was last initialised with, never twice at
// once, never during a capture or while a command waits for the agent's
// reply. The front end hears "dazize-desktop-sdk-reinitializing" before
// and "dazize-desktop-sdk-reinitialized" after (payload null).

#include <chrono>
#include <memory>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/bridge.hpp"

namespace ql::meeting {

// The pause between ending the old agent and starting the new one.
inline constexpr std::chrono::milliseconds kSdkReinitPause{500};
inline constexpr const char* kSdkNeverInitialized = "no stored init options; SDK was never initialized";

// The task: its outcome shows only in the events, the log and the bridge's
// state. Holds `lifecycle` from its start to its end, the bridge's other
// locks only briefly, one after the other.
Task<void> reinitialize_sdk_bridge_task(Runtime& runtime, EventBus& events,
                                        std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge);

// Starts the task and returns at once (nobody waits for it).
void spawn_sdk_bridge_reinitialization(Runtime& runtime, EventBus& events,
                                       std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge);

}  // namespace ql::meeting
