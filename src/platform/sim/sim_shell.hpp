#pragma once
// SimShell: the window shell for tests. Windows are plain records; every
// operation is recorded; invocations go through the installed command
// handler and come back as one reply each; exit and restart are recorded
// instead of ending the process.

#include <functional>
#include <map>
#include <mutex>

#include "platform/shell.hpp"

namespace ql::platform {

struct SimWindow {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool resizable = true;
  Position position;
  Size size{800, 600};
};

class SimShell final : public Shell {
 public:
  // Adds a window (hidden) with `label`.
  void add_window(const std::string& label, SimWindow window = {});

  // Adds the window with the label, size, visibility and resizing `spec`
  // gives it; records "create <label>".
  Result<void> create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) const override;
  Result<void> minimize(const std::string& label) override;
  Result<void> unminimize(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) const override;
  Result<void> set_position(const std::string& label, Position p) override;
  Result<Position> position(const std::string& label) const override;
  Result<void> set_size(const std::string& label, Size s) override;
  Result<Size> size(const std::string& label) const override;
  Result<void> set_resizable(const std::string& label, bool resizable) override;
  // A 1920x1080 display at (0, 0), scale 1, unless set_primary_monitor says
  // otherwise.
  Result<std::optional<Monitor>> primary_monitor(const std::string& label) const override;
  void emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) override;
  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void exit(int code) override;
  void restart() override;

  // The display primary_monitor() reports; nullopt: none.
  void set_primary_monitor(std::optional<Monitor> monitor);
  // Makes the next set_resizable fail with `message`.
  void fail_next_set_resizable(std::string message);

  // Calls a command as the front end would; the receiver gets its one reply.
  OneShotReceiver<Reply> invoke(const std::string& command, Payload payload,
                                const std::string& window_label = "main");
  // Sends a close request for `label`; closes (removes) the window unless a
  // handler prevented it. Returns true when the window was closed.
  bool request_close(const std::string& label);
  // Delivers a window event of another kind.
  void send_window_event(const std::string& label, WindowEventKind kind);

  // Every operation so far, as "show main", "hide dashboard", ...
  std::vector<std::string> operations() const;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> front_end_events() const;
  std::optional<int> exit_code() const;
  int restart_count() const;
  std::optional<SimWindow> window(const std::string& label) const;

  // Called, outside the shell's lock, after an exit or restart is recorded;
  // the simulated program ends its event loop there.
  void set_exit_hook(std::function<void(int code)> hook);
  void set_restart_hook(std::function<void()> hook);
  // Sees every operation as it is recorded, under the shell's lock: it must
  // not call back into the shell.
  void set_operation_observer(std::function<void(const std::string&)> observer);

 private:
  Result<SimWindow*> find(const std::string& label);
  Result<const SimWindow*> find(const std::string& label) const;
  void record(std::string op);

  mutable std::mutex mutex_;
  std::map<std::string, SimWindow> windows_;
  std::optional<Monitor> primary_monitor_ = Monitor{{0, 0}, {1920, 1080}, 1.0};
  std::optional<std::string> set_resizable_failure_;
  std::vector<std::string> operations_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
  std::function<void(int)> exit_hook_;
  std::function<void()> restart_hook_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace ql::platform
