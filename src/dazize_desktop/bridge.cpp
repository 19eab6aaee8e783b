// Starts, reuses, resets and reports on the agent process. initialize checks the installed agent,
// launches one if needed, installs it with its input under the state lock, starts the stream
// readers and then sends the init command through send_command. The state lock guards the process,
// input, pending commands and last error, and slow disk and process work is done outside it. Any
// sign that the agent is gone leads to reset_agent_state, which fails the waiting commands, so the
// next initialize launches afresh.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop"
#include "dazize_desktop/bridge.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "dazize_desktop/agent_protocol.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::dazize_desktop::DazizeDesktopBridgeStatus);

namespace ql::dazize_desktop {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A file name may hold any bytes, while log lines and JSON need valid UTF-8.
std::string path_text(const std::filesystem::path& p) { return text::utf8_lossy(p.string()); }

// Gives Some("1.2.3") for a value, quoted and escaped as JSON, and None without one.
std::string debug_text(const std::optional<std::string>& v) {
  return v ? fmt::format("Some({})", json(*v).dump(-1, ' ', false, json::error_handler_t::replace)) : "None";
}

// The init configuration as compact JSON text, keys in byte order.
std::string init_config_text(const BridgeInitOptions& options, const std::string& default_api_url,
                             const std::optional<std::string>& sdk_version) {
  // The keys print in the order of insertion, so an optional key must keep its place:
  // "acquirePermissionsOnStartup" sorts before "api_url".
  ordered_json config;
  if (options.acquire_permissions_on_startup && !options.acquire_permissions_on_startup->empty())
    config["acquirePermissionsOnStartup"] = *options.acquire_permissions_on_startup;
  // Only an unset address falls back to the default; an empty one is sent as given.
  config["api_url"] = options.api_url ? *options.api_url : default_api_url;
  config["restartOnError"] = false;
  if (sdk_version) config["sdkVersion"] = *sdk_version;
  // An unset or false test mode leaves the key out altogether.
  if (options.test_mode == true) config["testMode"] = true;
  return config.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// What initialize finds of an agent already there: reuse it, or start one.
enum class Existing { Reuse, Launch };

}  // namespace

// The parameter `events` is the bus and goes into `events_`; the member `events` is a different
// object, built from `millis`.
DazizeDesktopBridge::DazizeDesktopBridge(Runtime& runtime, EventBus& events, audio::MonotonicMillis millis,
                                         std::optional<AgentLauncher> launcher,
                                         std::shared_ptr<SdkPresenceStore> presence, AgentLimits limits)
    : events(millis),
      runtime_(runtime),
      events_(events),
      launcher_(std::move(launcher)),
      presence_(std::move(presence)),
      limits_(limits) {}

std::optional<DazizeDesktopSdkCandidate> DazizeDesktopBridge::resolve_sdk_candidate() const {
  if (!launcher_) return std::nullopt;
  // The namespace is needed: the bare name would find this member function instead of the free
  // one.
  return dazize_desktop::resolve_sdk_candidate(launcher_->locator);
}

// Needs a launcher, which initialize checks before calling. A launcher's own start function
// replaces the real one, and its errors pass through unchanged.
Result<ChildProcess> DazizeDesktopBridge::start_agent(const ChildSpec& spec) const {
  if (launcher_->start) return launcher_->start(spec);
  auto started = ChildProcess::start(spec);
  if (!started) return fail(fmt::format("Failed to start Dazize Desktop SDK agent: {}", started.error().message));
  return started;
}

Task<void> DazizeDesktopBridge::record_bridge_error(std::string text) {
  auto s = co_await state.lock();
  s->last_error = std::move(text);
}

// The callers hold the state lock. The generation and the two paths are left alone, so status can
// still name the agent that ended.
void reset_agent_state(DazizeDesktopAgentState& state, SdkPresenceStore& presence, const std::string& failure) {
  presence.write([](SdkPresence& p) { reset_sdk_presence(p); });
  // Dropping the process kills its group and reaps it.
  state.process.reset();
  state.input.reset();
  state.initialized = false;
  state.browser_automation_granted.reset();
  state.active_recording_window_id.reset();
  // The map is emptied before the slots are answered, so no command can be found and answered a
  // second time.
  auto waiting = std::exchange(state.pending, {});
  for (auto& [id, slot] : waiting) (void)slot.send(fail(failure));
  state.last_error = failure;
}

// True needs both a live process and its input. Any half-present pair, or a process that has
// exited, is reset here, so a caller asking about the agent may also change the state. Nothing
// installed is simply false.
bool check_agent_running(DazizeDesktopAgentState& state, SdkPresenceStore& presence) {
  if (!state.process) {
    if (state.input) reset_agent_state(state, presence, "Dazize Desktop SDK stdin existed without an agent process.");
    return false;
  }
  if (auto exited = state.process->try_wait()) {
    reset_agent_state(state, presence, fmt::format("Dazize Desktop SDK agent exited: {}", exited->text()));
    return false;
  }
  if (state.input) return true;
  reset_agent_state(state, presence, "Dazize Desktop SDK agent was running without a writable stdin; restarting.");
  return false;
}

Task<Result<void>> DazizeDesktopBridge::initialize(BridgeInitOptions options) {
  {
    // Stored before anything can fail, so the options are kept even when this attempt does not
    // succeed.
    auto stored = co_await last_init_options.lock();
    *stored = options;
  }
  Existing existing = Existing::Launch;
  {
    auto s = co_await state.lock();
    if (!s->process) {
      if (s->input)
        reset_agent_state(*s, *presence_, "Dazize Desktop SDK stdin existed without an agent process; restarting.");
    } else if (auto exited = s->process->try_wait()) {
      reset_agent_state(*s, *presence_, fmt::format("Dazize Desktop SDK agent exited before retry: {}", exited->text()));
    } else if (s->input) {
      existing = Existing::Reuse;
    } else {
      reset_agent_state(*s, *presence_, "Dazize Desktop SDK agent was running without a writable stdin; restarting.");
    }
  }

  if (existing == Existing::Launch) {
    if (!launcher_) co_return fail(kSdkAgentUnavailable);
    // The lookup reads the disk: off the workers.
    auto candidate = co_await run_blocking(runtime_, [this] { return resolve_sdk_candidate(); });
    if (!candidate) co_return fail(kSdkNotFoundText);
    QL_WARN("[DazizeDesktopSDK]", "selected SDK dir: {} (native_payload_ready={}, version={})",
            path_text(candidate->sdk_dir), candidate->native_payload_ready, debug_text(candidate->package_version));
    if (!candidate->native_payload_ready)
      co_return fail(fmt::format("Dazize Desktop SDK native payload is incomplete at {}.", path_text(candidate->sdk_dir)));
    const ChildSpec spec = agent_launch_spec(launcher_->locator, *candidate, launcher_->application_id);
    // The lambda refers to `spec` in this coroutine's frame, which stays alive while the call is
    // awaited.
    auto started = co_await run_blocking(runtime_, [this, &spec] { return start_agent(spec); });
    if (!started) co_return std::unexpected(started.error());
    ChildProcess child = std::move(*started);
    // Each reader and the writer own a duplicate of their pipe's end, so the
    // process object's own descriptors are closed with it alone.
    const int in = child.stdin_fd() >= 0 ? ::dup(child.stdin_fd()) : -1;
    // With the original closed, the duplicate is the write end held here, so dropping the
    // AgentInput is what closes the agent's input.
    child.close_stdin();
    if (in < 0) co_return fail("Dazize Desktop SDK stdin was not captured.");
    auto input = std::make_shared<AgentInput>(runtime_.executor(), in);
    const int out = child.stdout_fd() >= 0 ? ::dup(child.stdout_fd()) : -1;
    const int err = child.stderr_fd() >= 0 ? ::dup(child.stderr_fd()) : -1;

    // Declared outside the locked block so that a process installed by another call in the
    // meantime is destroyed after the lock is released, as ending it may take time.
    std::optional<ChildProcess> replaced;
    std::uint64_t generation = 0;
    {
      auto s = co_await state.lock();
      // Raised in the same locked step that installs the process, so readers of an earlier agent
      // can no longer reset this one.
      generation = ++s->generation;
      replaced = std::exchange(s->process, std::move(child));
      s->input = std::move(input);
      s->agent_path = candidate->agent_path;
      s->sdk_dir = candidate->sdk_dir;
      s->last_error.reset();
    }
    // The detached readers hold this reference, which keeps the bridge alive until both streams
    // end.
    auto self = shared_from_this();
    // The readers must be started before init is sent below, since they deliver its reply; without
    // them the command would just time out.
    if (out >= 0) spawn_detached(runtime_.executor(), read_agent_stream(self, "stdout", out, generation), "read_agent_stream");
    if (err >= 0) spawn_detached(runtime_.executor(), read_agent_stream(self, "stderr", err, generation), "read_agent_stream");
  }

  std::optional<std::filesystem::path> sdk_dir;
  bool already = false;
  {
    auto s = co_await state.lock();
    already = s->initialized;
    sdk_dir = s->sdk_dir;
  }
  // Reached when a live agent was reused. If that agent has reported a shutdown, the flag is false
  // and init is sent again.
  if (already) {
    QL_WARN("[DazizeDesktopSDK]", "init skipped: agent already initialized");
    co_return Result<void>{};
  }
  events.note_initialized();
  std::optional<std::string> sdk_version;
  if (sdk_dir) sdk_version = co_await run_blocking(runtime_, [&sdk_dir] { return sdk_package_version(*sdk_dir); });
  const std::string config = init_config_text(options, launcher_ ? launcher_->default_api_url : "", sdk_version);
  QL_WARN("[DazizeDesktopSDK]", "sending init: {}", config);
  json params;
  // The configuration travels as a string of JSON text, not as a nested object.
  params["config"] = config;
  auto reply = co_await send_command("init", std::move(params));
  // The agent is left installed after a refused init, so a later call can reuse it and try again.
  if (!reply) {
    QL_WARN("[DazizeDesktopSDK]", "init FAILED: {}", reply.error().message);
    co_return std::unexpected(reply.error());
  }
  QL_WARN("[DazizeDesktopSDK]", "init accepted: {}", reply->dump(-1, ' ', false, json::error_handler_t::replace));
  {
    auto s = co_await state.lock();
    s->initialized = true;
    s->last_error.reset();
  }
  co_return Result<void>{};
}

Task<DazizeDesktopBridgeStatus> DazizeDesktopBridge::status() {
  // Done before the lock is taken, so the disk lookup does not hold up readers and commands.
  auto candidate = co_await run_blocking(runtime_, [this] { return resolve_sdk_candidate(); });
  DazizeDesktopBridgeStatus st;
  st.agent_available = candidate.has_value();
  st.native_payload_ready = candidate && candidate->native_payload_ready;
  {
    auto s = co_await state.lock();
    // May reset the state of an agent that has exited, so the fields below must be read after it,
    // under the same lock.
    st.running = check_agent_running(*s, *presence_);
    st.initialized = s->initialized;
    // The installed agent's own path wins over the fresh lookup, which may by now find another
    // candidate.
    if (s->sdk_dir) st.sdk_dir = path_text(*s->sdk_dir);
    else if (candidate) st.sdk_dir = path_text(candidate->sdk_dir);
    if (s->agent_path) st.agent_path = path_text(*s->agent_path);
    else if (candidate) st.agent_path = path_text(candidate->agent_path);
    st.last_error = s->last_error;
    st.active_recording_window_id = s->active_recording_window_id;
    st.browser_automation_granted = s->browser_automation_granted;
  }
  st.reinitializing = reinitializing.load();
  // Comes from the fresh lookup even when the paths above belong to the installed agent.
  if (candidate) st.package_version = candidate->package_version;
  co_return st;
}

}  // namespace ql::dazize_desktop
