#define QL_LOG_TARGET "quillory_recorder_lib::meeting::sdk_reinit"
#include "meeting/sdk_reinit.hpp"

#include "core/logger.hpp"
#include "dazize_desktop/agent_protocol.hpp"

namespace ql::meeting {
namespace {


void emit_quietly(EventBus& events, std::string_view name) { (void)events.emit(name, nullptr); }

// Clears the flag however the task ends (a cancellation at shut-down too).
struct ReinitFlagRelease {
  std::atomic<bool>& flag;
  ~ReinitFlagRelease() { flag.store(false); }
};

// Steps 3 to 9; the failure text, if any.
Task<std::optional<std::string>> reinitialize(Runtime& runtime, EventBus& events,
                                              dazize_desktop::DazizeDesktopBridge& bridge) {
  std::optional<dazize_desktop::BridgeInitOptions> options;
  {
    auto stored = co_await bridge.last_init_options.lock();
    options = *stored;
  }
  if (!options) co_return std::string(kSdkNeverInitialized);

  std::optional<ChildProcess> child;
  std::shared_ptr<dazize_desktop::AgentInput> input;
  {
    auto agent = co_await bridge.state.lock();
    if (agent->active_recording_window_id || !agent->pending.empty()) {
      QL_WARN("[DazizeDesktopSDK]", "silence recovery skipped: capture or command active");
      co_return std::nullopt;
    }
    QL_WARN("[DazizeDesktopSDK]", "reinitializing never-emitting idle agent");
    emit_quietly(events, "dazize-desktop-sdk-reinitializing");
    bridge.presence().write([](dazize_desktop::SdkPresence& p) { dazize_desktop::reset_sdk_presence(p); });
    agent->initialized = false;
    agent->browser_automation_granted.reset();
    child = std::exchange(agent->process, std::nullopt);
    input = std::exchange(agent->input, nullptr);
  }
  input.reset();

  if (child) {
    // Ending it (its group too) and reaping it; the new agent starts either
    // way.
    co_await run_blocking(runtime, [&child] { (void)child->kill(); });
  }
  co_await sleep_for(runtime.clock(), kSdkReinitPause);

  if (auto started = co_await bridge.initialize(*options); !started) co_return started.error().message;
  bridge.events.note_reinitialized();
  emit_quietly(events, "dazize-desktop-sdk-reinitialized");
  co_return std::nullopt;
}

}  // namespace

Task<void> reinitialize_sdk_bridge_task(Runtime& runtime, EventBus& events,
                                        std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge) {
  if (bridge->reinitializing.exchange(true)) {
    QL_WARN("[DazizeDesktopSDK]", "reinit already in flight; skipping duplicate");
    co_return;
  }
  ReinitFlagRelease release{bridge->reinitializing};
  std::optional<std::string> failure;
  {
    // Released before the flag.
    auto lifecycle = co_await bridge->lifecycle.lock();
    failure = co_await reinitialize(runtime, events, *bridge);
  }
  bridge->reinitializing.store(false);
  if (failure) QL_WARN("[MeetingDetect]", "Dazize SDK reinit failed: {}", *failure);
}

void spawn_sdk_bridge_reinitialization(Runtime& runtime, EventBus& events,
                                       std::shared_ptr<dazize_desktop::DazizeDesktopBridge> bridge) {
  spawn_detached(runtime.executor(), reinitialize_sdk_bridge_task(runtime, events, std::move(bridge)),
                 "reinitialize_sdk_bridge_task");
}

}  // namespace ql::meeting
