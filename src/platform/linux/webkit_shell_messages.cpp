// The pages' side of the bridge: their script messages (command calls,
// page events, window operations, listening) and the core's events sent to
// the pages that listen to them.

#include <webkit2/webkit2.h>

#include <string>

#include "json/outside.hpp"
#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {

// Carries a page's JSON messages into the shell and core events back out to pages.
// on_script_message sorts each message by its kind and answers it at once, except for a command,
// whose reply object and script context are held in a WebPendingReply until await_reply has a
// result and settle hands it over. Each window keeps its own set of listened names;
// refresh_listened merges them into one set behind listened_mutex, which emit_to_front_end
// consults before posting a script to the user-interface thread. The merged set must therefore be
// rebuilt after every change to a window's set.
struct WebPendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  ~WebPendingReply() {
    if (reply) webkit_script_message_reply_unref(reply);
    if (context) g_object_unref(context);
  }
};

namespace {

// Names one page may listen to at once: its own code's, with room to spare.
constexpr std::size_t kWebMaxListenedEvents = 1024;

std::string web_reply_text(const Reply& reply) { return reply_wire_text(reply); }

// For "no command handler" this gives {"error":"no command handler","ok":false}: quotes inside the
// text are escaped by the JSON library.
std::string web_error_text(std::string_view text) { return nlohmann::json{{"ok", false}, {"error", text}}.dump(); }

}  // namespace

// The union is built before the lock is taken, so the mutex covers only the swap. The old set ends
// up in `all`, which is declared before the lock and so is freed after the unlock.
void WebKitShell::Impl::refresh_listened() {
  std::set<std::string, std::less<>> all;
  for (const auto& [label, w] : windows) all.insert(w->listening.begin(), w->listening.end());
  std::lock_guard lock(listened_mutex);
  listened.swap(all);
}

bool WebKitShell::Impl::anyone_listens(std::string_view name) const {
  std::lock_guard lock(listened_mutex);
  return listened.contains(name);
}

std::string WebKitShell::Impl::host_script(const std::string& label) const {
  nlohmann::json host = {{"label", label},
                         {"version", options.version},
                         {"identifier", options.identifier},
                         {"settingsPages", options.settings_pages}};
  // A page finds `media` only when an origin is configured; without one the token is left out too.
  if (!options.media_origin.empty()) host["media"] = {{"origin", options.media_origin}, {"token", options.media_token}};
  return fmt::format("window.__QL_HOST__ = Object.freeze({});", host.dump());
}

gboolean WebKitShell::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  Impl* self = w->shell;
  // The page receives a string holding JSON, for failures as well: an error is an ordinary return
  // value with "ok" false, so page code has to parse it and look at "ok".
  const auto answer_now = [&](const std::string& text) {
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  };
  if (!jsc_value_is_string(value)) {
    answer_now(web_error_text("a message must be a JSON text"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  // Refused past the nesting bound before anything copies the tree; its
  // members keep the page's order on their way to other pages.
  auto parsed = json::parse_outside_ordered(raw ? raw : "");
  g_free(raw);
  nlohmann::ordered_json message = parsed ? std::move(*parsed) : nlohmann::ordered_json();
  // Missing, non-string and non-object cases all give nullopt. A text that failed to parse leaves
  // `message` null, so it has no kind and ends at the general "the message must be" answer.
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    auto it = message.is_object() ? message.find(key) : message.end();
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const std::string kind = text_member("kind").value_or("");
  if ((kind == "listen" || kind == "unlisten") && text_member("event")) {
    const std::string event = *text_member("event");
    if (kind == "unlisten") {
      // Erasing a name that was never listened to does nothing and is still answered with ok.
      w->listening.erase(event);
    } else if (w->listening.size() >= kWebMaxListenedEvents && !w->listening.contains(event)) {
      // With 1024 names held, a new one is refused here, while a repeat of a held name still
      // succeeds because it adds nothing.
      answer_now(web_error_text("too many events listened to"));
      return TRUE;
    } else {
      w->listening.insert(event);
    }
    // Done before the answer, so that once the page learns it is listening, anyone_listens already
    // knows the name.
    self->refresh_listened();
    answer_now(R"({"ok":true,"value":null})");
    return TRUE;
  }
  if (kind == "emit" && text_member("event")) {
    // Without a page_emit hook the event is dropped, yet the page still gets ok. A missing payload
    // is passed on as null.
    if (self->options.page_emit) {
      auto payload = message.find("payload");
      self->options.page_emit(*text_member("event"),
                              payload == message.end() ? nlohmann::ordered_json() : std::move(*payload));
    }
    answer_now(R"({"ok":true,"value":null})");
    return TRUE;
  }
  if (kind == "window" && text_member("op")) {
    auto done = self->page_window_operation(*w, *text_member("op"), message);
    if (!done) {
      answer_now(web_error_text(done.error().message));
      return TRUE;
    }
    answer_now(nlohmann::json{{"ok", true}, {"value", std::move(done->value)}}.dump());
    // Queued only after the answer has been handed over, so the follow-up work cannot get ahead of
    // the page's reply.
    if (done->after_reply) self->post_to_ui(std::move(done->after_reply));
    return TRUE;
  }
  if (kind != "invoke" || !text_member("cmd")) {
    answer_now(
        web_error_text("the message must be {kind: \"invoke\", cmd, args}, {kind: \"emit\", event, payload} or {kind: "
                       "\"listen\" | \"unlisten\", event}"));
    return TRUE;
  }
  CommandHandler handler;
  {
    // The handler is copied under the lock and called outside it, so a command may take this mutex
    // itself or run long without blocking other users of it.
    std::lock_guard lock(self->mutex);
    handler = self->command_handler;
  }
  const std::string cmd = *text_member("cmd");
  if (!handler) {
    answer_now(web_error_text("no command handler"));
    return TRUE;
  }
  auto args_member = message.find("args");
  // Absent or null args become {}; other values, arrays included, pass through as they are. The
  // conversion to plain json sorts object keys: {"b":1,"a":2} reaches the command as a, b.
  nlohmann::json args =
      args_member == message.end() || args_member->is_null() ? nlohmann::json::object() : nlohmann::json(*args_member);
  auto pending = std::make_shared<WebPendingReply>();
  // The signal only lends the reply and context for the length of this call, and a command may
  // answer later, so both get a reference that ~WebPendingReply gives back.
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto [tx, rx] = make_oneshot<Reply>();
  handler(Invocation{cmd, Payload(std::move(args)), w->label, ReplyHandle(std::move(tx))});
  self->await_reply(cmd, std::move(rx), std::move(pending));
  return TRUE;
}

void WebKitShell::Impl::await_reply(std::string cmd, OneShotReceiver<Reply> rx,
                                    std::shared_ptr<WebPendingReply> pending) {
  // A reply already sent (a body that answered inline) needs no task.
  if (auto ready = rx.try_recv()) {
    settle(std::move(pending), web_reply_text(*ready));
    return;
  }
  // The task holds a share of the shell, so the clock, options and post_to_ui it uses stay alive
  // while the command runs.
  auto self = shared_from_this();
  auto wait = [self, cmd = std::move(cmd), rx = std::move(rx), pending]() mutable -> Task<void> {
    auto& clock = self->runtime.clock();
    // A reply_limit hook decides per command; invoke_timeout applies only when no hook is set.
    // recv takes a point in time, hence the addition to now().
    const auto limit = self->options.reply_limit ? self->options.reply_limit(cmd) : self->options.invoke_timeout;
    auto reply = co_await rx.recv(&clock, clock.now() + limit);
    std::string text;
    if (reply) {
      text = web_reply_text(*reply);
    } else {
      // Any receive error other than TimedOut is reported as a command that ended without an
      // answer.
      text = web_error_text(fmt::format("{}: {}", cmd,
                                        reply.error() == RecvError::TimedOut ? "the command did not answer in time"
                                                                             : "the command ended without an answer"));
    }
    // The page's reply object is released on the user-interface thread.
    self->post_to_ui([self, pending = std::move(pending), text = std::move(text)]() mutable {
      self->settle(std::move(pending), text);
    });
  };
  spawn_detached(runtime.executor(), std::move(wait), "webkit-reply");
}

// Builds the string in the context saved with the reply, since the message's own JSCValue need not
// exist any more by now.
void WebKitShell::Impl::settle(std::shared_ptr<WebPendingReply> pending, const std::string& text) {
  JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, result);
  g_object_unref(result);
}

Result<PageOperation> WebKitShell::Impl::page_window_operation(WebWindow& w, const std::string& op,
                                                               const nlohmann::ordered_json& message) {
  // Denies by default: with no window_access hook each check fails, naming the function and the
  // window.
  const PageAccess access = [this](std::string_view label, std::string_view function) -> Result<void> {
    if (!options.window_access) return fail(fmt::format("{} not allowed on window \"{}\"", function, label));
    return options.window_access(label, function);
  };
  if (op == "start_dragging") {
    // Permission comes first; if either step fails, QL_TRY returns its error and on_script_message
    // turns it into the page's answer.
    QL_TRY(access(w.label, "window:start-dragging"));
    QL_TRY(drag_on_ui(w));
    return PageOperation{};
  }
  if (op == "show" && w.waits_for_page) {
    // Such a page says it has drawn: a show already asked goes ahead, and
    // a window meant to stay hidden stays so.
    QL_TRY(access(w.label, "window:show"));
    on_page_drawn(w);
    return PageOperation{};
  }
  // The remaining operations, including "show" for a window that isn't waiting for its page, go
  // through the shared function, which needs the owner and receives the same access check.
  if (!owner) return fail("the window shell has stopped");
  return platform::page_window_operation(*owner, w.label, op, message, access);
}

void WebKitShell::Impl::run_script_on(WebWindow& w, const std::string& script) {
  // No callback is given, so the script's result and any exception it throws go unreported.
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebKitShell::emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) {
  // Spares the serialising and the posting when no window wants the event. It is only a first
  // filter: the posted task looks at each window's own set again, so a page that stopped listening
  // meanwhile is skipped.
  if (!impl_->anyone_listens(name)) return;
  // The name is dumped as JSON to make a quoted, escaped script literal: a"b becomes "a\"b". The
  // leading test makes the script do nothing in a page that has no bridge object.
  const std::string script = fmt::format("window.__QL_BRIDGE__ && window.__QL_BRIDGE__.event({}, {});",
                                         nlohmann::json(name).dump(), payload.dump());
  auto impl = impl_;
  impl_->post_to_ui([impl, name, script] {
    for (auto& [label, w] : impl->windows)
      if (w->listening.contains(name)) impl->run_script_on(*w, script);
  });
}

Result<bool> WebKitShell::page_listens(const std::string& label, const std::string& name) const {
  // Asks the one window's set, not the merged one, so another window listening to the same name
  // does not count.
  return impl_->with_window<bool>(label, [&name](WebWindow& w) -> Result<bool> { return w.listening.contains(name); });
}

Result<void> WebKitShell::run_script(const std::string& label, const std::string& script) {
  auto impl = impl_;
  return impl_->with_window<void>(label, [impl, script](WebWindow& w) -> Result<void> {
    // Success means the script was handed to the view, not that it ran without error.
    impl->run_script_on(w, script);
    return {};
  });
}

}  // namespace ql::platform
