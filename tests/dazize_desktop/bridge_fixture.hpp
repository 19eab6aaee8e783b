#pragma once
// A bridge over the fake SDK agent on a manual runtime: the agent is a real
// child process, its pipes are read by the bridge's own readers, and time
// (the command and shut-down limits) is the manual clock's.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "dazize_desktop/agent_protocol.hpp"
#include "dazize_desktop/bridge.hpp"
#include "dazize_desktop/bridge_commands.hpp"
#include "support/fake_sdk_agent.hpp"
#include "support/real_app.hpp"

namespace ql::dazize_desktop::test {

using namespace std::chrono_literals;
using nlohmann::json;

class BridgeTest : public ::testing::Test, public ::ql::test::RealApp {
 protected:
  explicit BridgeTest(json behaviour = json::object()) : sdk(std::move(behaviour)) { bridge = make_bridge(sdk.launcher()); }

  std::shared_ptr<DazizeDesktopBridge> make_bridge(std::optional<AgentLauncher> launcher) {
    return std::make_shared<DazizeDesktopBridge>(*runtime, events,
                                                 audio::MonotonicMillis(runtime->clock(), runtime->clock().now()),
                                                 std::move(launcher), presence);
  }

  // Runs the runtime until `done` holds; the agent and the blocking pool
  // work in real time meanwhile.
  template <class F>
  bool run_until(F done, std::chrono::seconds bound = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the condition never came";
        return false;
      }
      runtime->run_until_idle();
      std::this_thread::sleep_for(1ms);
    }
    runtime->run_until_idle();
    return true;
  }
  // Starts `task`; its outcome lands in the returned slot.
  template <class T>
  std::shared_ptr<std::optional<T>> start(Task<T> task) {
    auto slot = std::make_shared<std::optional<T>>();
    spawn_detached(runtime->executor(), [slot, t = std::make_shared<Task<T>>(std::move(task))]() -> Task<void> {
      *slot = co_await std::move(*t);
    }, "bridge test task");
    return slot;
  }
  template <class T>
  T finish(Task<T> task) {
    auto slot = start(std::move(task));
    run_until([&] { return slot->has_value(); });
    return std::move(**slot);
  }

  Result<void> init(BridgeInitOptions options = {}) { return finish(init_bridge(*bridge, std::move(options))); }
  DazizeDesktopBridgeStatus status() { return finish(bridge->status()); }
  std::size_t pending() { return bridge->state.lock_blocking()->pending.size(); }
  bool holds_process() { return bridge->state.lock_blocking()->process.has_value(); }
  std::optional<std::string> last_error() { return bridge->state.lock_blocking()->last_error; }

  ::ql::test::FakeSdkFolder sdk;
  std::shared_ptr<SdkPresenceStore> presence = std::make_shared<SdkPresenceStore>();
  std::shared_ptr<DazizeDesktopBridge> bridge;
  EventRecorder recorder{events};
};

}  // namespace ql::dazize_desktop::test
