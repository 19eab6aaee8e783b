#pragma once
// The front end's command surface: the one command handler the shell calls
// for every invocation, and the window-event listener.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "platform/app_handle.hpp"
#include "platform/shell.hpp"

namespace ql::commands {

// Every command, in declaration order (defined in command_table.cpp).
// Fixed for the life of the process.
const std::vector<Command>& command_table();

// The entry whose name is exactly `name` (byte for byte, case-sensitive),
// or nullptr. Allocates nothing. Safe for concurrent use.
const Command* find_command(std::string_view name);

// Hands `invocation` to its command's runner and returns true; the runner
// then settles the reply exactly once (inline: before this returns;
// runtime: from a task on the runtime, started here and not awaited).
// Returns false, releasing the invocation without a reply, when the name is
// not in the table. Safe for concurrent use; takes no lock.
bool dispatch_command(platform::AppHandle& app, platform::Invocation invocation);

// The shell's command handler: dispatch_command, and for a name outside
// the table the shell's failure "Command {} not found".
platform::CommandHandler shell_command_handler(platform::AppHandle& app);

// Stops the transcription test session when the set-up window is
// destroyed. Managed by start-up once the speech-model subsystem exists;
// absent, the destroyed set-up window changes nothing.
struct TestSessionStopper {
  std::function<void()> stop_test_session;
};

// Turns the user's close request on "main", "dashboard" and "dictation"
// into hiding the window, and stops the transcription test when "setup" is
// destroyed. Every other event is left to the shell.
void handle_window_event(platform::AppHandle& app, const platform::WindowEvent& event);

// Registers the command handler and the window-event listener with the shell.
void install_command_surface(platform::AppHandle& app);

// The names of the commands whose body has not landed yet, in table order.
std::vector<std::string_view> commands_not_available();

}  // namespace ql::commands
