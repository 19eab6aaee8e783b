// Turns the agent's two output streams into replies, state changes and front-end events, and sends
// commands the other way. A reader coroutine cuts its stream into lines and hands them one at a
// time to the line handler, which splits them into log text, responses and events. Responses meet
// their commands in the bridge's pending map: send_command puts a one-shot sender there under a
// fresh id, and the reader takes it out and sends the reply. The state lock guards that map and
// the rest of the agent state, while a separate send lock, taken first, keeps command lines whole
// and in order. When a stream ends, its reader resets the state if its agent is still the current
// one.
#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop"
#include "dazize_desktop/agent_protocol.hpp"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/recording_queries.hpp"
#include "json/outside.hpp"

namespace ql::dazize_desktop {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;

std::string os_error_text(int error) { return fmt::format("{} (os error {})", ::strerror(error), error); }

// One write with SIGPIPE held back on this thread: a closed pipe gives
// EPIPE, and the signal it raised is taken off the thread before the mask
// comes back.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size, int& error) {
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  const ssize_t n = ::write(fd, data, size);
  // errno is saved here because sigtimedwait below may overwrite it.
  error = n < 0 ? errno : 0;
  if (error == EPIPE) {
    timespec zero{0, 0};
    // The zero time-out makes this a poll: it takes a pending SIGPIPE at once and fails when none
    // is left, which ends the loop. Unblocking with the signal still pending would deliver it to
    // the program.
    while (::sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return n;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Matches parts of words in any ASCII case, so "Permission Denied" and "2 errors" both count. The
// word list has to stay in lower case.
bool mentions_trouble(std::string_view line) {
  const std::string lower = ascii_lower(line);
  for (const char* word : {"permission", "denied", "unauthorized", "accessibility", "error", "panic"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The first `limit` characters (not bytes) of `text`.
std::string first_characters(const std::string& text, std::size_t limit) {
  // `i` is moved on by whole characters, so the cut never lands inside a multi-byte sequence. Text
  // shorter than the limit comes back unchanged.
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < limit) {
    (void)text::decode_utf8(text, i);
    ++count;
  }
  return text.substr(0, i);
}

// With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
// throw out of a log call.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Copying, comparing or printing a value tree recurses once per level, so
// a line nested past the readers' bound is never made into a whole tree.
const std::string& too_deep_text() {
  static const std::string text = fmt::format("nesting deeper than {} levels", ql::json::kMaxNesting);
  return text;
}

// The top level of a protocol message too deep to read whole: its scalar
// members only, every array and object inside it left out. The parse
// itself does not recurse, so the depth does not matter here.
json top_level_members(std::string_view text) {
  // Returning false makes the parser discard that value. The root object starts at depth 0 and is
  // kept, so {"type":"response","commandId":"a","result":[[1]]} comes back with just `type` and
  // `commandId`.
  auto shallow = [](int depth, json::parse_event_t event, json&) {
    return !((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) && depth > 0);
  };
  json message = json::parse(text, shallow, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error gives a discarded value, which is not an object, so the
  // caller sees null for it too.
  return message.is_object() ? message : json();
}

// A response too deep to read: its command, when one waits, fails now with
// `failure` rather than at its time-out.
Task<void> fail_too_deep_response(DazizeDesktopBridge& bridge, std::string_view text, const std::string& failure) {
  const json top = top_level_members(text);
  // The is_object test has to come first, since value() throws on anything else.
  if (!top.is_object() || top.value("type", json()) != "response" || !top.contains("commandId") ||
      !top["commandId"].is_string())
    co_return;
  OneShotSender<AgentReply> slot;
  {
    auto s = co_await bridge.state.lock();
    auto it = s->pending.find(top["commandId"].get<std::string>());
    // No entry means that the command has already been answered, has timed out or was failed by a
    // reset, or that the id was never issued. There is nobody left to tell.
    if (it == s->pending.end()) co_return;
    // Taking the sender out and erasing the entry under one lock means that a command is answered
    // once at most. The send itself waits until the lock is released.
    slot = std::move(it->second);
    s->pending.erase(it);
  }
  (void)slot.send(fail(failure));
}

// The event's effects on the bridge state and the presence stores, then
// its two front-end events.
Task<void> handle_event(DazizeDesktopBridge& bridge, const std::string& type, const json& payload,
                        AgentEventBudget& budget) {
  bridge.events.note_event();
  if (budget.take_log_line()) {
    // A pause in the flood: say first how much of it went unsaid.
    if (budget.unlogged() > 0 || budget.unforwarded() > 0) budget.report("");
    QL_WARN("[DazizeDesktopSDK]", "event={} payload={}", type, first_characters(dump(payload), 300));
  }
  bridge.presence().write([&](SdkPresence& p) {
    apply_sdk_meeting_event(p, type, payload, bridge.runtime().clock().now());
  });
  // The id is taken from payload.window.id and only as a string; a number or a missing member
  // counts as no id. The contains test keeps at() from throwing.
  const auto window_id = [&]() -> std::optional<std::string> {
    const auto ptr = json::json_pointer("/window/id");
    if (payload.is_object() && payload.contains(ptr) && payload.at(ptr).is_string())
      return payload.at(ptr).get<std::string>();
    return std::nullopt;
  }();
  if (type == "permission-status") {
    // A status for another permission, or one whose `granted` is not a boolean, leaves the last
    // known answer as it was.
    if (payload.is_object() && payload.value("permission", json()) == "browser-automation" &&
        payload.contains("granted") && payload["granted"].is_boolean()) {
      auto s = co_await bridge.state.lock();
      s->browser_automation_granted = payload["granted"].get<bool>();
    }
  } else if (type == "recording-started") {
    if (window_id) {
      auto s = co_await bridge.state.lock();
      s->active_recording_window_id = window_id;
    }
  } else if (type == "recording-ended") {
    auto s = co_await bridge.state.lock();
    // An end without an id clears whatever is active. With an id it must match: while "w2" is
    // active, a late end for "w1" changes nothing.
    if (!window_id || s->active_recording_window_id == window_id) s->active_recording_window_id.reset();
  } else if (type == "shutdown") {
    // The process, its input and the waiting commands stay, unlike in reset_agent_state. With
    // `initialized` false, a later initialize can reuse the live agent and send it init again.
    bridge.presence().write([](SdkPresence& p) { reset_sdk_presence(p); });
    auto s = co_await bridge.state.lock();
    s->initialized = false;
    s->browser_automation_granted.reset();
    s->active_recording_window_id.reset();
  }
  // The state changes above must stay ahead of this return, or a flood would leave the bridge out
  // of step with the agent. One token pays for both emits below.
  if (!budget.take_forward()) co_return;
  ordered_json whole;
  whole["type"] = type;
  whole["payload"] = payload;
  (void)bridge.event_bus().emit("dazize-desktop-sdk-event", whole);
  // The agent chooses the name: only a plain one becomes an event name.
  if (is_forwardable_event_type(type)) {
    (void)bridge.event_bus().emit("dazize-desktop-sdk-" + type, payload);
  } else {
    // Dumping the name as JSON puts it in quotes and escapes control characters, so a name with a
    // line break cannot split the log line.
    QL_WARN("[DazizeDesktopSDK]", "event type {} is not forwarded under its own name", json(type).dump());
  }
}

// The caller has checked that `commandId` is a string. `result` points into `message`, which the
// caller keeps alive until this coroutine is done.
Task<void> handle_response(DazizeDesktopBridge& bridge, const json& message) {
  const std::string id = message["commandId"].get<std::string>();
  // Any status but "success", a missing one included, is delivered as a failure.
  const bool success = message.value("status", json()) == "success";
  const json* result = message.contains("result") ? &message["result"] : nullptr;
  OneShotSender<AgentReply> slot;
  {
    auto s = co_await bridge.state.lock();
    auto it = s->pending.find(id);
    if (it == s->pending.end()) co_return;
    slot = std::move(it->second);
    s->pending.erase(it);
  }
  // A success without a result is still a success and hands the command a JSON null.
  if (success) (void)slot.send(result ? *result : json());
  else (void)slot.send(fail(response_error_text(result)));
}

}  // namespace

// Both buckets start full, so a new stream can pass its whole burst at once.
AgentEventBudget::AgentEventBudget(Clock& clock)
    : clock_(clock),
      forwards_{static_cast<double>(kEventForwardBurst), static_cast<double>(kEventForwardBurst),
                kEventForwardsPerSecond, clock.now()},
      log_lines_{static_cast<double>(kEventLogBurst), static_cast<double>(kEventLogBurst), kEventLogLinesPerSecond,
                 clock.now()} {}

// Token bucket: time since the last refill earns tokens up to the capacity, and a granted request
// costs one. An empty forward bucket (100 a second, capacity 256) holds 50 after half a second and
// is full again after 2.56 seconds. Fractions are kept, so frequent calls lose no credit: at 5 log
// lines a second, two calls 0.1 seconds apart earn half a token each.
bool AgentEventBudget::take(Bucket& bucket) {
  const Instant now = clock_.now();
  const double seconds = std::chrono::duration<double>(now - bucket.refilled).count();
  if (seconds > 0) {
    bucket.tokens = std::min(bucket.capacity, bucket.tokens + seconds * bucket.per_second);
    bucket.refilled = now;
  }
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

bool AgentEventBudget::take_forward() {
  if (take(forwards_)) return true;
  ++unforwarded_;
  // This total outlives report(), which sets the other two counts back to zero.
  ++total_unforwarded_;
  return false;
}

bool AgentEventBudget::take_log_line() {
  if (take(log_lines_)) return true;
  ++unlogged_;
  return false;
}

void AgentEventBudget::report(std::string_view stream) {
  if (unforwarded_ == 0 && unlogged_ == 0) return;
  QL_WARN("[DazizeDesktopSDK]", "{}the agent sent events faster than they can be shown: {} not passed to the windows, {} not logged",
          stream.empty() ? std::string() : fmt::format("[{}] ", stream), unforwarded_, unlogged_);
  unforwarded_ = 0;
  unlogged_ = 0;
}

// The descriptor object owns `fd` and closes it when destroyed. The flags are read first so that
// the others survive. Non-blocking mode is what makes a full pipe return EAGAIN instead of
// stopping the thread.
AgentInput::AgentInput(Executor executor, int fd) : pipe_(executor, fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// `bytes` is a view, so the caller must keep the text alive until the coroutine ends, and must not
// start a second write meanwhile or the two lines could mix. send_command ensures both with its
// local `line` and the send lock.
Task<Result<void>> AgentInput::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    int error = 0;
    const ssize_t n = write_without_sigpipe(pipe_.native_handle(), bytes.data(), bytes.size(), error);
    if (n > 0) {
      // A pipe may take part of the data: if 65,536 of 100,000 bytes go in, the loop goes on with
      // the other 34,464.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) co_return fail("failed to write whole buffer");
    if (error == EINTR) continue;
    if (error != EAGAIN) co_return fail(os_error_text(error));
    // The pipe is full. The coroutine is suspended until there is room, then tries the write
    // again.
    auto [ec] = co_await pipe_.async_wait(asio::posix::descriptor_base::wait_write, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return fail(ec.message());
  }
  co_return Result<void>{};
}

std::string command_line(std::string_view command, std::string_view command_id, std::uint64_t write_sequence,
                         const json& params) {
  // Keys in byte order.
  ordered_json line;
  // ordered_json prints keys in the order of insertion, so a new key must be inserted at its
  // sorted place.
  line["command"] = command;
  line["commandId"] = command_id;
  line["params"] = params;
  line["writeSequence"] = write_sequence;
  // Compact output escapes line breaks inside strings, so the one added here is the only one and
  // ends the command.
  return line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string response_error_text(const json* result) {
  if (!result) return "null";
  if (result->is_string()) return result->get<std::string>();
  return dump(*result);
}

bool is_forwardable_event_type(std::string_view type) {
  // The length is in bytes: 64 pass, 65 do not. An empty name is refused because it would leave
  // the bare event prefix.
  if (type.empty() || type.size() > 64) return false;
  for (char c : type) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Task<AgentReply> DazizeDesktopBridge::send_command(std::string command, json params) {
  const std::string id = db::new_uuid_v4();
  auto [sender, receiver] = make_oneshot<AgentReply>();
  std::uint64_t sequence = 0;
  {
    // Lines go out whole and in the order of their numbers. The state lock
    // is not held across the write: the agent may wait for its replies to
    // be read (by the readers, under the state lock) before it reads more.
    auto writing = co_await send_lock_.lock();
    std::shared_ptr<AgentInput> input;
    {
      auto s = co_await state.lock();
      sequence = s->write_sequence++;
      // Registered before the write, because the reader may see the reply before write_all
      // returns. Every failure path below that still owns the entry must erase it.
      s->pending.insert_or_assign(id, std::move(sender));
      // The shared pointer keeps the input alive through the write even if a reset drops it from
      // the state meanwhile.
      input = s->input;
      if (!input) {
        s->pending.erase(id);
        // The number taken above is not given back, so the sequence can have gaps.
        co_return fail(kSdkNotRunningText);
      }
    }
    const std::string line = command_line(command, id, sequence, params);
    if (auto written = co_await input->write_all(line); !written) {
      auto s = co_await state.lock();
      s->pending.erase(id);
      co_return fail(fmt::format("Failed writing Dazize Desktop SDK command: {}", written.error().message));
    }
  }
  Clock& clock = runtime_.clock();
  // The time-out counts from the end of the write. A received reply may itself be a failure, from
  // the agent or from a reset, and is passed on as it is.
  auto reply = co_await receiver.recv(&clock, clock.now() + limits_.command_timeout);
  if (reply) co_return std::move(*reply);
  if (reply.error() == RecvError::TimedOut) {
    {
      auto s = co_await state.lock();
      // Once the entry is gone, a late reply finds no command and is dropped.
      s->pending.erase(id);
    }
    co_return fail(fmt::format("Timed out waiting for Dazize Desktop SDK command {} [{}].", command, sequence));
  }
  co_return fail(fmt::format("Dazize Desktop SDK response channel closed for command {} [{}].", command, sequence));
}

Task<void> handle_agent_line(DazizeDesktopBridge& bridge, std::string_view stream, std::string_view line,
                             AgentEventBudget& budget) {
  if (!line.starts_with(kProtocolPrefix)) {
    if (mentions_trouble(line)) QL_WARN("", "[DazizeDesktopSDK][{}] {}", stream, line);
    else QL_DEBUG("", "[DazizeDesktopSDK][{}] {}", stream, line);
    co_return;
  }
  // Failures are collected here and recorded at the end because co_await is not allowed inside a
  // catch handler.
  std::string failure;
  const std::string_view body = line.substr(kProtocolPrefix.size());
  // The depth is checked on the raw text, before a tree is built.
  if (ql::json::nests_deeper_than(body)) {
    failure = fmt::format("Failed to parse Dazize Desktop SDK protocol message: {}", too_deep_text());
    co_await fail_too_deep_response(bridge, body, failure);
    co_await bridge.record_bridge_error(failure);
    QL_WARN("", "{}", failure);
    co_return;
  }
  try {
    const json message = json::parse(body);
    const json* type = message.is_object() && message.contains("type") ? &message["type"] : nullptr;
    if (type && *type == "event") {
      const json* event = message.contains("event") ? &message["event"] : nullptr;
      if (!event || !event->is_string()) {
        failure = "Dazize Desktop SDK event missing event payload.";
      } else {
        // The `event` member is a string that holds JSON text of its own, such as
        // "{\"type\":\"recording-started\",\"payload\":{\"window\":{\"id\":\"w1\"}}}", so it is
        // parsed a second time.
        std::optional<std::pair<std::string, json>> decoded;
        try {
          const std::string& event_text = event->get_ref<const std::string&>();
          // The first depth check saw this text as one flat string, so its nesting has to be
          // measured again.
          if (ql::json::nests_deeper_than(event_text)) throw std::runtime_error(too_deep_text());
          const json e = json::parse(event_text);
          if (!e.is_object()) throw std::runtime_error("expected an object");
          if (!e.contains("type") || !e["type"].is_string()) throw std::runtime_error("missing field `type`");
          decoded.emplace(e["type"].get<std::string>(), e.value("payload", json()));
        } catch (const std::exception& ex) {
          failure = fmt::format("Failed to parse Dazize Desktop SDK event: {}", ex.what());
        }
        // Runs after the inner try, so an exception from the handler is not reported as an event
        // that failed to parse.
        if (decoded) co_await handle_event(bridge, decoded->first, decoded->second, budget);
      }
    } else if (type && *type == "response") {
      if (!message.contains("commandId") || !message["commandId"].is_string())
        failure = "Dazize Desktop SDK response missing commandId.";
      else
        co_await handle_response(bridge, message);
    } else {
      // {"type":"ping"} is reported as Some("ping"); a missing type, or one that is not a string,
      // as None.
      failure = fmt::format("Unknown Dazize Desktop SDK protocol message type: {}",
                            type && type->is_string() ? fmt::format("Some({})", dump(*type)) : "None");
    }
  } catch (const json::exception& e) {
    failure = fmt::format("Failed to parse Dazize Desktop SDK protocol message: {}", e.what());
  }
  if (failure.empty()) co_return;
  co_await bridge.record_bridge_error(failure);
  QL_WARN("", "{}", failure);
}

// `bridge` and `stream` are taken by value because the coroutine runs detached and outlives the
// call that started it. Lines are handled one after another, so events take effect in the order
// they arrived on this stream.
Task<void> read_agent_stream(std::shared_ptr<DazizeDesktopBridge> bridge, std::string stream, int fd,
                             std::uint64_t generation) {
  asio::posix::stream_descriptor pipe(co_await asio::this_coro::executor, fd);
  std::deque<std::string> recent;
  AgentEventBudget budget(bridge->runtime().clock());
  std::string pending;
  bool overlong = false;  // dropping the rest of a line cut at the limit
  char chunk[8192];
  std::string end_text;

  auto take_line = [&](std::string raw) -> std::string {
    if (raw.ends_with('\r')) raw.pop_back();
    // The agent's bytes are not always UTF-8: a stray byte becomes U+FFFD
    // and the stream goes on.
    std::string line = text::is_valid_utf8(raw) ? std::move(raw) : text::utf8_lossy(raw);
    if (recent.size() == kRecentLineCount) recent.pop_front();
    recent.push_back(line);
    return line;
  };

  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // The agent may stop in the middle of a line; what came before the end is still handled as
      // one.
      if (!pending.empty()) {
        const std::string line = take_line(std::move(pending));
        pending.clear();
        co_await handle_agent_line(*bridge, stream, line, budget);
      }
      end_text = ec == asio::error::eof ? fmt::format("Dazize Desktop SDK {} stream reached EOF.", stream)
                                        : fmt::format("Failed reading Dazize Desktop SDK {}: {}", stream, ec.message());
      break;
    }
    std::string_view data(chunk, n);
    while (!data.empty()) {
      const auto nl = data.find('\n');
      const std::string_view piece = data.substr(0, nl);
      if (!overlong) {
        // Appends no more than the room left: with 1,048,000 bytes pending and a piece of 8,192,
        // it takes 576 and stops at 1,048,576.
        pending.append(piece.substr(0, kMaxAgentLineBytes - std::min(kMaxAgentLineBytes, pending.size())));
        // Without a line end in this chunk, later pieces are skipped until one comes. The cut line
        // is handled then, not here.
        if (pending.size() >= kMaxAgentLineBytes && nl == std::string_view::npos) overlong = true;
      }
      if (nl == std::string_view::npos) break;
      data.remove_prefix(nl + 1);
      overlong = false;
      const std::string line = take_line(std::move(pending));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // gathered.
      pending.clear();
      co_await handle_agent_line(*bridge, stream, line, budget);
    }
  }

  budget.report(stream);
  bool reset = false;
  {
    auto s = co_await bridge->state.lock();
    // After a relaunch the state carries a higher generation, so the old agent's readers leave the
    // new agent alone. The second test stops the other stream's reader from resetting, and
    // reporting, the same end again.
    if (s->generation == generation &&
        (s->process || s->input || !s->pending.empty() || s->initialized)) {
      reset_agent_state(*s, bridge->presence(), end_text);
      reset = true;
    }
  }
  if (reset) QL_WARN("", "{}", end_text);
  if (recent.empty()) QL_WARN("", "[DazizeDesktopSDK][{}] no output captured before stream ended", stream);
  // Most plain lines went out at debug level; the last ones are repeated as warnings to show what
  // led up to the end.
  for (const auto& line : recent) QL_WARN("", "[DazizeDesktopSDK][{}] {}", stream, line);
}

}  // namespace ql::dazize_desktop
