#pragma once
// Runs one matched command: decodes its arguments in declaration order,
// calls its body and settles the reply.

#include "commands/command.hpp"
#include "platform/app_handle.hpp"
#include "platform/shell.hpp"

namespace ql::commands {

// The texts of argument failures.
inline constexpr std::string_view kNotAWindowText = "the calling web view does not belong to a window";

// Decodes every argument of `command` into `call`; the first failure's text
// ends decoding (later arguments are not looked at).
Result<void> decode_arguments(const Command& command, Call& call, platform::Payload& payload,
                              const std::string& window_label);

// Rejects the caller's call with `text` as a JSON string (bad UTF-8 bytes
// replaced, so that a reply is always sent).
void reject_with_text(platform::ReplyHandle& reply, std::string text);

// Runs an inline command on this thread; the reply is settled on return.
void run_inline_command(platform::AppHandle& app, const Command& command, platform::Invocation invocation);
// Starts a runtime command as a detached task on the runtime; a model-work
// command under its limit (commands/reply_limits.hpp).
void start_runtime_command(platform::AppHandle& app, const Command& command, platform::Invocation invocation);

}  // namespace ql::commands
