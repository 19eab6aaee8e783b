#define QL_LOG_TARGET "quillory_recorder_lib::meeting::sdk_reinit"
#include "meeting/sdk_reinit.hpp"

#include "core/logger.hpp"

namespace ql::meeting {
namespace {

using dazize_desktop::AgentProcess;
using dazize_desktop::BrowserAutomation;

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
    auto state = co_await bridge.state.lock();
    options = state->init_options;
  }
  if (!options) co_return std::string(kSdkNeverInitialized);

  std::unique_ptr<AgentProcess> child;
  {
    auto agent = co_await bridge.runtime.lock();
    if (agent->active_recording_window_id || !agent->commands_awaiting_reply.empty()) {
      QL_WARN("[DazizeDesktopSDK]", "silence recovery skipped: capture or command active");
      co_return std::nullopt;
    }
    QL_WARN("[DazizeDesktopSDK]", "reinitializing never-emitting idle agent");
    emit_quietly(events, "dazize-desktop-sdk-reinitializing");
    bridge.presence().write([](dazize_desktop::SdkPresence& p) { dazize_desktop::reset_sdk_presence(p); });
    agent->initialized = false;
    agent->browser_automation = BrowserAutomation::Unset;
    child = std::move(agent->child);
  }

  if (child) {
    // Ending it and reaping it; what fails here is of no consequence, the
    // new agent starts either way.
    co_await run_blocking(runtime, [&child] {
      if (child->kill()) (void)child->wait();
      (void)child->wait();
    });
  }
  co_await sleep_for(runtime.clock(), kSdkReinitPause);

  if (auto started = co_await bridge.initialize(runtime, *options); !started) co_return started.error().message;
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
