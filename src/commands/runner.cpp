#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/runner.hpp"

#include <exception>

#include "commands/reply_limits.hpp"
#include "commands/value_reader.hpp"
#include "core/logger.hpp"

namespace ql::commands {
namespace {

std::unexpected<Error> invalid_args(std::string_view key, std::string_view command, std::string inner) {
  return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner));
}

// Decodes one keyed argument: bytes payload, absent member, JSON null for an
// optional argument, then the value's own kind.
Result<void> decode_keyed(const ArgDecl& decl, std::size_t index, Call& call, platform::Payload& payload) {
  const auto& command = call.command();
  auto* json = std::get_if<nlohmann::json>(&payload);
  if (json == nullptr) {
    return invalid_args(decl.key, command,
                        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    command, decl.key));
  }
  nlohmann::json* member = nullptr;
  if (json->is_object()) {
    auto it = json->find(decl.key);
    if (it != json->end()) member = &*it;
  }
  if (member == nullptr) {
    if (decl.optional) return {};
    return invalid_args(decl.key, command, fmt::format("command {} missing required key {}", command, decl.key));
  }
  if (decl.optional && member->is_null()) return {};
  if (auto read = read_value(decl.type, *member); !read) return invalid_args(decl.key, command, read.error().message);
  // An enumeration reaches the body as its spelling, in whichever form it
  // was given.
  settle_value(decl.type, *member);
  // The payload is not read again: its member moves into the call.
  call.set_value(index, std::move(*member));
  return {};
}

ReplyText not_available(const Command& command) {
  QL_WARN("[Commands]", "Command {} is not available yet", command.name);
  return fail(fmt::format("Command {} is not available yet", command.name));
}

ReplyText body_threw(const Command& command, std::string_view what) {
  QL_ERROR("[Commands]", "Command {} failed with an unexpected error: {}", command.name, what);
  return fail(fmt::format("Command {} failed with an unexpected error: {}", command.name, what));
}

// A failure's value is its text as a JSON string; a text that is not valid
// UTF-8 has its bad bytes replaced so that the caller still gets a reply.
void settle(platform::ReplyHandle& reply, ReplyText outcome) {
  if (outcome) {
    reply.resolve(std::move(*outcome));
    return;
  }
  reject_with_text(reply, std::move(outcome.error().message));
}

ReplyText run_decoded_sync(const Command& command, Call& call, platform::Invocation& invocation) {
  try {
    if (auto decoded = decode_arguments(command, call, invocation.payload, call.window_label()); !decoded)
      return std::unexpected(decoded.error());
    if (!command.run.available()) return not_available(command);
    return command.run.run_inline(call);
  } catch (const std::exception& e) {
    return body_threw(command, e.what());
  } catch (...) {
    return body_threw(command, "unknown exception");
  }
}

// The decoded body's outcome, a throw turned into its failure.
Task<ReplyText> run_body(const Command& command, Call& call, platform::Payload& payload) {
  try {
    if (auto decoded = decode_arguments(command, call, payload, call.window_label()); !decoded)
      co_return std::unexpected(decoded.error());
    if (!command.run.available()) co_return not_available(command);
    co_return co_await command.run.run_async(call);
  } catch (const std::exception& e) {
    co_return body_threw(command, e.what());
  } catch (...) {
    co_return body_threw(command, "unknown exception");
  }
}

Task<void> run_runtime_task(platform::AppHandle& app, const Command& command, platform::Invocation invocation) {
  Call call(app, std::move(invocation.command), std::move(invocation.window_label), command.args);
  auto outcome = co_await run_body(command, call, invocation.payload);
  settle(invocation.reply, std::move(outcome));
}

// A model-work body runs as a task of its own, stopped at its limit. The
// limit counts the time the body could work: while one of its local runs
// waits for a place (behind another run, or a recording's transcription)
// the deadline moves on with the wait. An answer that arrives while it is
// being stopped still counts (the caller learns of the work that was done);
// otherwise the caller gets the limit's sentence, and the stopped body can
// no longer reach it.
Task<void> run_model_work_task(platform::AppHandle& app, const Command& command, platform::Invocation invocation) {
  const auto limit = command_limits().model_work;
  auto& clock = app.runtime.clock();
  auto held = std::make_shared<HeldTime>(clock);
  auto body = spawn(app.runtime.executor(),
                    [&app, &command, held, name = std::move(invocation.command),
                     label = std::move(invocation.window_label),
                     payload = std::move(invocation.payload)]() mutable -> Task<ReplyText> {
                      Call call(app, std::move(name), std::move(label), command.args);
                      call.set_held_time(std::move(held));
                      co_return co_await run_body(command, call, payload);
                    });
  // The deadline moves on with every wait of the body's runs for a place.
  auto joined = co_await join_with_deadline(
      clock, std::move(body), [held, asked = clock.now(), limit] { return asked + limit + held->total(); },
      kModelWorkGrace);
  if (joined.value && (joined.status == JoinStatus::Completed || *joined.value)) {
    settle(invocation.reply, std::move(*joined.value));
    co_return;
  }
  if (joined.status == JoinStatus::Completed) {
    settle(invocation.reply, body_threw(command, "the body ended without an answer"));
    co_return;
  }
  QL_WARN("[Commands]", "Command {} stopped after {} ms", command.name, limit.count());
  settle(invocation.reply, fail(model_work_stopped_text(limit)));
}

}  // namespace

void reject_with_text(platform::ReplyHandle& reply, std::string text) {
  nlohmann::json value = std::move(text);
  try {
    (void)value.dump();
  } catch (const nlohmann::json::exception&) {
    value = nlohmann::json::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  reply.reject(value);
}

Result<void> decode_arguments(const Command& command, Call& call, platform::Payload& payload,
                              const std::string& window_label) {
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    const auto& decl = command.args[i];
    switch (decl.source) {
      case ArgSource::App: break;
      case ArgSource::Window:
        if (window_label.empty()) return fail(std::string(kNotAWindowText));
        break;
      case ArgSource::State:
        if (decl.resolve_state != nullptr) {
          auto value = QL_TRY(decl.resolve_state(call.app().state, decl.key, command.name));
          call.set_state(i, std::move(value));
        }
        break;
      case ArgSource::Keyed: QL_TRY(decode_keyed(decl, i, call, payload)); break;
    }
  }
  return {};
}

void run_inline_command(platform::AppHandle& app, const Command& command, platform::Invocation invocation) {
  if (command.run.available() && command.run.run_inline == nullptr) {
    // A runtime-only body in an inline entry cannot be run on this thread.
    settle(invocation.reply, body_threw(command, "inline command with an asynchronous body"));
    return;
  }
  Call call(app, std::move(invocation.command), std::move(invocation.window_label), command.args);
  settle(invocation.reply, run_decoded_sync(command, call, invocation));
}

void start_runtime_command(platform::AppHandle& app, const Command& command, platform::Invocation invocation) {
  if (command.mode == Mode::ModelWork) {
    spawn_detached(app.runtime.executor(), run_model_work_task(app, command, std::move(invocation)),
                   std::string(command.name));
    return;
  }
  spawn_detached(app.runtime.executor(), run_runtime_task(app, command, std::move(invocation)),
                 std::string(command.name));
}

}  // namespace ql::commands
