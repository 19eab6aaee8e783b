#pragma once
// DazizeDesktopBridge: the outside recording SDK's agent process and what
// the program knows of it. This is the record the meeting side needs (the
// stored initialisation options, the agent child, the capture and command
// marks, the event clock, the re-initialisation flag and lifecycle lock);
// the agent's line protocol, its commands and uploads build on it.
//
// Lock order: `lifecycle` first, then `state` or `runtime`, never both of
// the last two at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "audio/monotonic_millis.hpp"
#include "core/async_mutex.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/agent_process.hpp"
#include "dazize_desktop/dazize_desktop_requests.hpp"
#include "dazize_desktop/sdk_presence.hpp"

namespace ql::dazize_desktop {

using BridgeInitOptions = DazizeDesktopBridgeInitOptions;

// When the agent last spoke, on the process's millisecond clock. Written by
// the bridge's output reader on every event line, by the initialisation and
// by a re-initialisation; read without a lock by the meeting loop's silence
// watchdog. Safe for concurrent use.
class SdkEventClock {
 public:
  explicit SdkEventClock(audio::MonotonicMillis millis) : millis_(millis) {}

  std::uint64_t now_ms() const { return millis_.now_ms(); }
  // Milliseconds of the last event line or successful re-initialisation;
  // 0 until either happened.
  std::uint64_t last_event_ms() const { return last_event_ms_.load(); }
  // Whether an event line came since the bridge was last initialised.
  bool event_since_init() const { return event_since_init_.load(); }

  // An event line from the agent.
  void note_event() {
    last_event_ms_.store(now_ms());
    event_since_init_.store(true);
  }
  // The bridge was initialised: no event since.
  void note_initialized() { event_since_init_.store(false); }
  // A re-initialisation succeeded: silence is measured from now.
  void note_reinitialized() {
    last_event_ms_.store(now_ms());
    event_since_init_.store(false);
  }

 private:
  audio::MonotonicMillis millis_;
  std::atomic<std::uint64_t> last_event_ms_{0};
  std::atomic<bool> event_since_init_{false};
};

enum class BrowserAutomation { Unset, Granted, Refused };

// The options of the last successful initialisation; absent before it.
struct BridgeState {
  std::optional<BridgeInitOptions> init_options;
};

// The current agent.
struct BridgeRuntime {
  std::unique_ptr<AgentProcess> child;
  // The window being captured; present while a capture runs.
  std::optional<std::string> active_recording_window_id;
  // Ids of the commands sent to the agent that still wait for its reply.
  std::set<std::string> commands_awaiting_reply;
  bool initialized = false;
  BrowserAutomation browser_automation = BrowserAutomation::Unset;
};

// Starts the agent for a set of options. The program has no SDK agent to
// start on this platform; tests start a stand-in child.
using AgentLauncher = std::function<Result<std::unique_ptr<AgentProcess>>(const BridgeInitOptions&)>;

inline constexpr const char* kSdkAgentUnavailable = "The Dazize desktop SDK agent is not available on this platform";

class DazizeDesktopBridge {
 public:
  // `millis` is the process's millisecond clock
  // (MonotonicMillis::since_process_start in the program). An empty
  // launcher makes every initialisation fail with kSdkAgentUnavailable. An
  // agent still running when the bridge goes is killed and reaped.
  DazizeDesktopBridge(audio::MonotonicMillis millis, AgentLauncher launcher,
                      std::shared_ptr<SdkPresenceStore> presence = process_sdk_presence_store());
  DazizeDesktopBridge(const DazizeDesktopBridge&) = delete;
  DazizeDesktopBridge& operator=(const DazizeDesktopBridge&) = delete;

  // Starts the agent with `options` (on the blocking pool), records it and
  // the options, sets `initialized` and clears event_since_init. An agent
  // already running is replaced and ended. Does not take `lifecycle`: its
  // callers (the initialisation command, the re-initialisation) hold it.
  // Fails with the launcher's text; nothing changes then.
  Task<Result<void>> initialize(Runtime& program_runtime, BridgeInitOptions options);

  // True while a re-initialisation runs (the status reports
  // "reinitializing").
  std::atomic<bool> reinitializing{false};
  // Held while the agent is being started.
  AsyncMutex lifecycle;
  AsyncMutexed<BridgeState> state;
  AsyncMutexed<BridgeRuntime> runtime;
  SdkEventClock events;

  SdkPresenceStore& presence() { return *presence_; }

 private:
  AgentLauncher launcher_;
  std::shared_ptr<SdkPresenceStore> presence_;
};

}  // namespace ql::dazize_desktop
