#pragma once
// DazizeDesktopBridge: the outside recording SDK's agent, a child process
// this program starts from the SDK's folder and drives over its standard
// streams (agent_protocol.hpp), and what the program knows of it: the
// agent state behind the state lock, the options of the last
// initialisation, the re-initialisation flag, the initialisation and
// capture locks, and when the agent last sent an event.
//
// Lock order: the initialisation lock (`lifecycle`) or the capture lock
// first, then the exchange's send lock, then one of `state` and
// `last_init_options`, never both of those.
// The state lock is never held across a wait for the agent's reply, and
// the presence stores (their own locks) are never touched under it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "audio/monotonic_millis.hpp"
#include "core/async_mutex.hpp"
#include "core/child_process.hpp"
#include "core/error.hpp"
#include "core/event_bus.hpp"
#include "core/nlohmann.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/dazize_desktop_requests.hpp"
#include "dazize_desktop/sdk_lookup.hpp"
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
  // The bridge is being initialised: no event since.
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

// A command's answer: the agent's result, or the failure text.
using AgentReply = Result<nlohmann::json>;

class AgentInput;  // agent_protocol.hpp

// The running agent, guarded by the bridge's state lock.
struct DazizeDesktopAgentState {
  std::optional<ChildProcess> process;
  std::optional<std::filesystem::path> agent_path;
  std::optional<std::filesystem::path> sdk_dir;
  std::optional<std::string> last_error;
  // The SDK window being recorded.
  std::optional<std::string> active_recording_window_id;
  // Present exactly while commands can be sent.
  std::shared_ptr<AgentInput> input;
  // Commands waiting for their reply, by commandId.
  std::map<std::string, OneShotSender<AgentReply>> pending;
  // The next command's number; never reset, not across agents either.
  std::uint64_t write_sequence = 1;
  bool initialized = false;
  // The agent's last answer about the "browser-automation" permission.
  std::optional<bool> browser_automation_granted;
  // Counts the agents installed; each output reader carries its agent's,
  // so that the end of an old agent's stream never resets a newer one.
  std::uint64_t generation = 0;
};

// How long the bridge waits: for a command's reply, and for the agent to
// exit once told to shut down. Tests shorten nothing: they move the
// manual clock.
struct AgentLimits {
  Duration command_timeout = std::chrono::seconds(30);
  Duration shutdown_wait = std::chrono::seconds(5);
};

// How the agent is found and started.
struct AgentLauncher {
  SdkLocator locator;
  std::string application_id = "com.quillory.recorder";
  // The agent's API base when the initialisation options name none: the
  // outside service's US West 2 regional API.
  std::string default_api_url = "https://us-west-2.api.dazize.ai";
  // Starts the child; its failure text is the initialisation's. Empty: the
  // process runner, with "Failed to start Dazize Desktop SDK agent: {}".
  std::function<Result<ChildProcess>(const ChildSpec&)> start;
};

inline constexpr const char* kSdkAgentUnavailable = "The Dazize desktop SDK agent is not available on this platform";

// The bridge status record, as get_dazize_desktop_bridge_status answers it.
struct DazizeDesktopBridgeStatus {
  bool platform_supported = true;
  bool agent_available = false;
  bool native_payload_ready = false;
  bool running = false;
  bool initialized = false;
  bool reinitializing = false;
  std::optional<std::string> sdk_dir;
  std::optional<std::string> agent_path;
  std::optional<std::string> package_version;
  std::optional<std::string> last_error;
  std::optional<std::string> active_recording_window_id;
  std::optional<bool> browser_automation_granted;
  bool operator==(const DazizeDesktopBridgeStatus&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopBridgeStatus>) {
  using namespace ql::json::decl;
  using S = DazizeDesktopBridgeStatus;
  return record<S>("DazizeDesktopBridgeStatus", field("platformSupported", &S::platform_supported),
                   field("agentAvailable", &S::agent_available), field("nativePayloadReady", &S::native_payload_ready),
                   field("running", &S::running), field("initialized", &S::initialized),
                   field("reinitializing", &S::reinitializing), field("sdkDir", &S::sdk_dir),
                   field("agentPath", &S::agent_path), field("packageVersion", &S::package_version),
                   field("lastError", &S::last_error),
                   field("activeRecordingWindowId", &S::active_recording_window_id),
                   field("browserAutomationGranted", &S::browser_automation_granted));
}

class DazizeDesktopBridge : public std::enable_shared_from_this<DazizeDesktopBridge> {
 public:
  // Made with std::make_shared (the output readers hold the bridge).
  // `millis` is the process's millisecond clock
  // (MonotonicMillis::since_process_start in the program). Without a
  // launcher every initialisation fails with kSdkAgentUnavailable. An agent
  // still running when the bridge goes is killed and reaped.
  DazizeDesktopBridge(Runtime& runtime, EventBus& events, audio::MonotonicMillis millis,
                      std::optional<AgentLauncher> launcher,
                      std::shared_ptr<SdkPresenceStore> presence = process_sdk_presence_store(), AgentLimits limits = {});
  DazizeDesktopBridge(const DazizeDesktopBridge&) = delete;
  DazizeDesktopBridge& operator=(const DazizeDesktopBridge&) = delete;

  // Keeps the options, repairs or reuses an agent already there, else
  // finds the SDK, starts the agent and its two output readers, then sends
  // "init" unless the agent is initialised already. Does not take
  // `lifecycle`: its callers (the initialisation command, the
  // re-initialisation) hold it.
  Task<Result<void>> initialize(BridgeInitOptions options);
  // One command to the agent and its reply (agent_protocol.cpp). Safe to
  // call from several tasks at once: lines reach the agent whole, with
  // increasing sequence numbers.
  Task<AgentReply> send_command(std::string command, nlohmann::json params);

  // The SDK folder lookup over the launcher's locator; none without one.
  std::optional<DazizeDesktopSdkCandidate> resolve_sdk_candidate() const;
  // Fills the status record (the liveness check may reset a dead agent).
  Task<DazizeDesktopBridgeStatus> status();
  // Stores `text` as the last error.
  Task<void> record_bridge_error(std::string text);

  Runtime& runtime() const { return runtime_; }
  EventBus& event_bus() const { return events_; }
  const AgentLimits& limits() const { return limits_; }
  SdkPresenceStore& presence() { return *presence_; }

  // True while a re-initialisation runs (the status reports
  // "reinitializing").
  std::atomic<bool> reinitializing{false};
  // The initialisation lock.
  AsyncMutex lifecycle;
  // Held while a recording starts and during a browser-automation request.
  AsyncMutex capture;
  AsyncMutexed<std::optional<BridgeInitOptions>> last_init_options;
  AsyncMutexed<DazizeDesktopAgentState> state;
  SdkEventClock events;

 private:
  Result<ChildProcess> start_agent(const ChildSpec& spec) const;

  // Held from taking a command's number to the end of its line's write,
  // before the state lock and without it during the write.
  AsyncMutex send_lock_;
  Runtime& runtime_;
  EventBus& events_;
  std::optional<AgentLauncher> launcher_;
  std::shared_ptr<SdkPresenceStore> presence_;
  AgentLimits limits_;
};

// The liveness check; the caller holds the state lock. A dead or broken
// agent is reset (with its reason as the last error) and answers false.
bool check_agent_running(DazizeDesktopAgentState& state, SdkPresenceStore& presence);
// Clears the presence stores, drops the process (killing it) and the
// input, clears the agent's flags and fails every waiting command with
// `failure`, which becomes the last error. The caller holds the state lock.
void reset_agent_state(DazizeDesktopAgentState& state, SdkPresenceStore& presence, const std::string& failure);

}  // namespace ql::dazize_desktop

QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopBridgeStatus);
