// Routes each invocation from the shell to the table entry with the same name, and reacts to a few
// window events. install_command_surface registers both callbacks; an invocation then passes
// through the sorted index and on to the inline or the runtime runner, as the entry's mode
// decides. Both callbacks hold the AppHandle by reference, so it must outlive them.
#define QL_LOG_TARGET "quillory_recorder_lib::commands"
#include "commands/dispatch.hpp"

#include <algorithm>

#include "auth/oauth.hpp"
#include "auth/sign_in_services.hpp"
#include "commands/runner.hpp"
#include "core/logger.hpp"

namespace ql::commands {
namespace {

// The table's entries sorted by name, built once; lookups are a binary
// search over string views and allocate nothing.
const std::vector<const Command*>& sorted_index() {
  // The pointers stay valid because the table is fixed for the life of the process. A
  // function-local static is initialised once even when the first lookups race.
  static const std::vector<const Command*> index = [] {
    std::vector<const Command*> v;
    for (const auto& c : command_table()) v.push_back(&c);
    std::ranges::sort(v, {}, &Command::name);
    return v;
  }();
  return index;
}

bool is_long_lived_window(std::string_view label) {
  return label == "main" || label == "dashboard" || label == "dictation";
}

}  // namespace

const Command* find_command(std::string_view name) {
  const auto& index = sorted_index();
  // lower_bound gives the first name not less than the one asked for, so a hit still needs the
  // equality test: with only "a" and "c" in the table, "b" lands on "c" and is a miss.
  auto it = std::ranges::lower_bound(index, name, {}, &Command::name);
  if (it == index.end() || (*it)->name != name) return nullptr;
  return *it;
}

bool dispatch_command(platform::AppHandle& app, platform::Invocation invocation) {
  const Command* command = find_command(invocation.command);
  if (command == nullptr) return false;
  // Every mode but Inline goes to the runtime, where ModelWork gets its own limit.
  if (command->mode == Mode::Inline) {
    run_inline_command(app, *command, std::move(invocation));
  } else {
    start_runtime_command(app, *command, std::move(invocation));
  }
  return true;
}

platform::CommandHandler shell_command_handler(platform::AppHandle& app) {
  return [&app](platform::Invocation invocation) {
    // dispatch_command releases an unknown invocation; the shell keeps the
    // reply handle so that the caller still learns why.
    if (find_command(invocation.command) == nullptr) {
      reject_with_text(invocation.reply, fmt::format("Command {} not found", invocation.command));
      return;
    }
    dispatch_command(app, std::move(invocation));
  };
}

void handle_window_event(platform::AppHandle& app, const platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  if (event.kind == Kind::CloseRequested && is_long_lived_window(event.label)) {
    QL_INFO("[Window]", "Close requested for '{}', hiding instead", event.label);
    // The window is hidden even when the event carries no close handle.
    if (event.close) event.close->prevent_close();
    (void)app.shell.hide(event.label);
    return;
  }
  if (event.kind == Kind::Destroyed && event.label == auth::kAuthWindowLabel) {
    if (auto sign_in = app.state.try_get<auth::SignInServices>()) auth::note_login_window_closed(*sign_in);
    return;
  }
  if (event.kind == Kind::Destroyed && event.label == "setup") {
    // Both the record and its function may be absent; calling an empty std::function would throw.
    if (auto stopper = app.state.try_get<TestSessionStopper>(); stopper && stopper->stop_test_session)
      stopper->stop_test_session();
  }
}

void install_command_surface(platform::AppHandle& app) {
  app.shell.set_command_handler(shell_command_handler(app));
  app.shell.set_window_event_handler([&app](const platform::WindowEvent& e) { handle_window_event(app, e); });
}

std::vector<std::string_view> commands_not_available() {
  std::vector<std::string_view> names;
  for (const auto& c : command_table())
    if (!c.run.available()) names.push_back(c.name);
  return names;
}

}  // namespace ql::commands
