// Carries out the front-end's commands by pairing one exchange with the agent with small updates
// to the bridge's shared state. The state lock is taken briefly before or after an exchange and is
// released before send_command, which takes that lock itself. Starting a recording and asking for
// browser automation exclude each other through the capture lock, and the active window id keeps a
// browser setup out for as long as a recording lasts. Shutdown first speaks to the agent, then
// empties the state, then waits for the process it took out of that state.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop"
#include "dazize_desktop/bridge_commands.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <fmt/format.h>

#include "cloud/environment.hpp"
#include "core/logger.hpp"
#include "db/cloud_link_queries.hpp"
#include "db/links.hpp"

namespace ql::dazize_desktop {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Going through JSON quotes and escapes the text, so a line break inside it can't split the log
// line, and the replace handler keeps invalid UTF-8 from throwing. The text a b gives Some("a b");
// no value gives None.
std::string debug_text(const std::optional<std::string>& v) {
  return v ? fmt::format("Some({})", json(*v).dump(-1, ' ', false, json::error_handler_t::replace)) : "None";
}

template <class T>
std::string debug_list(const std::optional<std::vector<T>>& v) {
  return v ? fmt::format("Some({})", json(*v).dump()) : "None";
}

std::string debug_bool(const std::optional<bool>& v) { return v ? fmt::format("Some({})", *v) : "None"; }

// Drops the agent's result and keeps only success or the failure, for commands whose answer holds
// nothing the caller uses.
Result<void> discard(AgentReply reply) {
  if (!reply) return std::unexpected(reply.error());
  return Result<void>{};
}

json window_params(const std::string& window_id) {
  json params;
  params["windowId"] = window_id;
  return params;
}

// TimedOut means the child has not been reaped, so the caller still has to kill it.
enum class ExitWait { Exited, TimedOut };

// Waits for the child to exit for at most `limit` on the runtime's clock:
// its process descriptor becomes readable when it does.
Task<Result<ExitWait>> wait_for_exit(Runtime& runtime, ChildProcess& child, Duration limit) {
  // A child that is already reaped must not reach pidfd_open: its pid is no longer its own and
  // could name nothing or another process.
  if (child.try_wait()) co_return ExitWait::Exited;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  if (pidfd < 0) co_return fail(fmt::format("{} (os error {})", ::strerror(errno), errno));
  // The descriptor object owns pidfd and closes it. The wait's handler shares it, so it stays open
  // until the handler has run, even when this coroutine has moved on.
  auto descriptor = std::make_shared<asio::posix::stream_descriptor>(runtime.executor(), pidfd);
  auto [sender, receiver] = make_oneshot<bool>();
  descriptor->async_wait(asio::posix::descriptor_base::wait_read,
                         [sender = std::move(sender), descriptor](const boost::system::error_code& ec) mutable {
                           (void)sender.send(!ec);
                         });
  auto outcome = co_await receiver.recv(&runtime.clock(), runtime.clock().now() + limit);
  // No outcome means the deadline passed with the wait still pending. Cancelling makes the handler
  // run with an error, which lets go of its share of the descriptor.
  if (!outcome) {
    boost::system::error_code ignored;
    descriptor->cancel(ignored);
  }
  // The child itself decides, not the wait's outcome: an exit right at the deadline still counts
  // as Exited, and a wait that ended in an error counts as TimedOut if the child is still there.
  if (child.try_wait()) co_return ExitWait::Exited;
  co_return ExitWait::TimedOut;
}

}  // namespace

Task<Result<void>> init_bridge(DazizeDesktopBridge& bridge, BridgeInitOptions options) {
  QL_INFO("[DazizeDesktop]", "initializing bridge: api_url={} permissions={} test_mode={}", debug_text(options.api_url),
          debug_list(options.acquire_permissions_on_startup), debug_bool(options.test_mode));
  Result<void> outcome;
  {
    // initialize expects its caller to hold this lock. The block ends the hold before the outcome
    // is logged.
    auto held = co_await bridge.lifecycle.lock();
    outcome = co_await bridge.initialize(std::move(options));
  }
  if (outcome) QL_INFO("[DazizeDesktop]", "bridge initialized");
  else QL_WARN("[DazizeDesktop]", "bridge init failed: {}", outcome.error().message);
  co_return outcome;
}

// A failed "shutdown" command doesn't stop the cleanup: its error is kept and returned at the end,
// after the process is gone. A failure while waiting for the process takes precedence over it.
Task<Result<void>> shutdown_bridge(DazizeDesktopBridge& bridge) {
  QL_INFO("[DazizeDesktop]", "shutting down bridge");
  bridge.presence().write([](SdkPresence& p) { reset_sdk_presence(p); });
  bool can_hear = false;
  {
    // Only looks whether there is an input, then lets the lock go; send_command needs the same
    // lock, so holding it across the call would block forever.
    auto s = co_await bridge.state.lock();
    can_hear = s->input != nullptr;
  }
  std::optional<Error> held_failure;
  if (can_hear) {
    if (auto reply = co_await bridge.send_command("shutdown", json::object()); !reply) held_failure = reply.error();
  }
  // Presence is cleared a second time because the agent could still report windows while it was
  // answering the command.
  bridge.presence().write([](SdkPresence& p) { reset_sdk_presence(p); });
  std::optional<ChildProcess> process;
  {
    auto s = co_await bridge.state.lock();
    s->initialized = false;
    s->browser_automation_granted.reset();
    s->active_recording_window_id.reset();
    s->input.reset();
    // Each waiting command learns that its channel closed.
    s->pending.clear();
    // The exchange leaves the state without a process, where a plain move would leave the optional
    // engaged with a moved-from child. Owning it here lets the wait below run without the state
    // lock.
    process = std::exchange(s->process, std::nullopt);
  }
  if (process) {
    auto waited = co_await wait_for_exit(bridge.runtime(), *process, bridge.limits().shutdown_wait);
    if (!waited) {
      std::string text = fmt::format("Failed waiting for Dazize Desktop SDK shutdown: {}", waited.error().message);
      co_await bridge.record_bridge_error(text);
      // Killing also reaps, which can block, so it runs off the runtime's executor.
      co_await run_blocking(bridge.runtime(), [&process] { (void)process->kill(); });
      co_return fail(std::move(text));
    }
    // Still there after the limit: killed (its group too) and reaped.
    if (*waited == ExitWait::TimedOut) co_await run_blocking(bridge.runtime(), [&process] { (void)process->kill(); });
  }
  if (held_failure) co_return std::unexpected(*held_failure);
  co_return Result<void>{};
}

Task<DazizeDesktopBridgeStatus> bridge_status(DazizeDesktopBridge& bridge) {
  auto st = co_await bridge.status();
  QL_INFO("[DazizeDesktop]",
          "bridge status: supported={} agent_available={} native_payload_ready={} running={} initialized={} "
          "sdk_dir_present={} last_error={}",
          st.platform_supported, st.agent_available, st.native_payload_ready, st.running, st.initialized,
          st.sdk_dir.has_value(), debug_text(st.last_error));
  co_return st;
}

Task<Result<void>> start_recording(DazizeDesktopBridge& bridge, const cloud::CloudServices& cloud,
                                   const db::Database& db, DazizeDesktopStartRecordingRequest request,
                                   std::optional<std::string> local_recording_id) {
  QL_INFO("[DazizeDesktop]", "starting SDK recording: window_id={}", request.window_id);
  {
    // Held until the agent has answered and the window is recorded, so a browser-automation
    // request sees either the lock taken or the active window set, with no gap between.
    auto capture = co_await bridge.capture.lock();
    nlohmann::ordered_json config;
    config["uploadToken"] = request.upload_token;
    config["windowId"] = request.window_id;
    json params;
    // The agent gets the config as a string that itself contains JSON, not as a nested object.
    params["config"] = config.dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto reply = co_await bridge.send_command("startRecording", std::move(params)); !reply)
      co_return std::unexpected(reply.error());
    // Reached only after a successful reply, so a refused start leaves the earlier active window
    // id as it was.
    auto s = co_await bridge.state.lock();
    s->active_recording_window_id = request.window_id;
  }
  if (!local_recording_id) co_return Result<void>{};

  auto workspace = cloud::require_selected_workspace(cloud.settings);
  // From here on the recording is already running, so having no selected workspace just means no
  // link and still counts as success.
  if (!workspace) co_return Result<void>{};
  const auto environment = cloud::settings_environment(cloud.environment);
  db::LinkKey key{*local_recording_id, *workspace, std::string(cloud::environment_name(environment))};
  auto written = co_await db::upsert_cloud_link_unless_released(db, std::move(key), std::nullopt, db::kLinkSourceDazize,
                                                                "processing", std::nullopt);
  if (!written) {
    QL_WARN("[DazizeDesktop]", "failed to persist processing link: {}", written.error().message);
  } else if (!*written) {
    QL_INFO("[DazizeDesktop]", "skipped the processing link for {}: the user already chose to record locally",
            *local_recording_id);
  }
  co_return Result<void>{};
}

Task<Result<void>> stop_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request) {
  QL_INFO("[DazizeDesktop]", "stopping SDK recording: window_id={}", request.window_id);
  // Marked before the command goes out, so events that arrive ahead of the reply already find the
  // mark. It stays even when the command fails.
  bridge.presence().write([&](SdkPresence& p) { mark_sdk_window_stopped_locally(p, request.window_id); });
  if (auto reply = co_await bridge.send_command("stopRecording", window_params(request.window_id)); !reply)
    co_return std::unexpected(reply.error());
  auto s = co_await bridge.state.lock();
  // Another window may have become active while the reply was awaited; its id must survive the
  // stop of this one.
  if (s->active_recording_window_id == request.window_id) s->active_recording_window_id.reset();
  co_return Result<void>{};
}

// The active window id stays set during a pause, so a paused recording still keeps out a
// browser-automation request.
Task<Result<void>> pause_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request) {
  QL_INFO("[DazizeDesktop]", "pausing SDK recording: window_id={}", request.window_id);
  co_return discard(co_await bridge.send_command("pauseRecording", window_params(request.window_id)));
}

Task<Result<void>> resume_recording(DazizeDesktopBridge& bridge, DazizeDesktopWindowRequest request) {
  QL_INFO("[DazizeDesktop]", "resuming SDK recording: window_id={}", request.window_id);
  co_return discard(co_await bridge.send_command("resumeRecording", window_params(request.window_id)));
}

Task<Result<void>> request_permission(DazizeDesktopBridge& bridge, std::string permission) {
  QL_INFO("[DazizeDesktop]", "requesting permission: {}", permission);
  // Declared outside the branch so that, once taken, the lock lasts through the exchange below.
  // For other permissions it stays empty.
  std::optional<AsyncMutex::Guard> capture;
  if (permission == "browser-automation") {
    // Tries rather than waits: while a recording is starting or another such request is open, the
    // caller gets the busy text at once.
    capture = bridge.capture.try_lock();
    if (!capture) co_return fail(kBrowserSetupBusyText);
    auto s = co_await bridge.state.lock();
    if (s->active_recording_window_id) co_return fail(kRecordingActiveText);
    // The earlier answer no longer counts, so the status reports none until the agent gives a new
    // one. It stays cleared if the command fails.
    s->browser_automation_granted.reset();
  }
  json params;
  params["permission"] = permission;
  co_return discard(co_await bridge.send_command("requestPermission", std::move(params)));
}

Task<Result<std::string>> prepare_audio_recording(DazizeDesktopBridge& bridge) {
  QL_INFO("[DazizeDesktop]", "preparing desktop audio recording");
  auto reply = co_await bridge.send_command("prepareDesktopAudioRecording", json::object());
  if (!reply) co_return std::unexpected(reply.error());
  // Checked first because get would throw on a reply of another type. An empty string passes.
  if (!reply->is_string()) co_return fail(kInvalidWindowIdText);
  co_return reply->get<std::string>();
}

}  // namespace ql::dazize_desktop
