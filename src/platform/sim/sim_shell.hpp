#pragma once
// SimShell: the window shell for tests. Windows are plain records; every
// operation is recorded; invocations go through the installed command
// handler and come back as one reply each; exit and restart are recorded
// instead of ending the process.

#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string_view>

#include "platform/shell.hpp"

namespace ql::platform {

// A simulated window. Geometry is physical pixels; the frame is none, so
// the outer size is the inner size.
struct SimWindow {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool focusable = true;
  bool ignore_cursor_events = false;
  // Where pointer events reach the window (set_pointer_area); none: all of it.
  std::optional<LogicalRect> pointer_area;
  bool content_protected = false;
  // Its page is still loading: it listens to no event yet.
  bool page_loading = false;
  // The page-only events its page listens to (see set_page_listens).
  std::set<std::string, std::less<>> page_events;
  PhysicalPosition position;
  PhysicalSize size{800, 600};
  std::optional<PhysicalSize> min_size;
  // What create_window was given; none for a window added by add_window.
  std::optional<WindowSpec> spec;
};

class SimShell final : public Shell {
 public:
  // Adds a window (hidden) with `label`.
  void add_window(const std::string& label, SimWindow window = {});

  // Adds the window `spec` describes, its logical sizes converted at the
  // scale of the monitor it starts on (the primary one, or the first);
  // records "create <label>". A window with `center` starts centred in that
  // monitor's work area, any other at the work area's top-left corner.
  Result<void> create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  // Records "destroy <label>" and reports the window Destroyed.
  Result<void> destroy(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) const override;
  Result<void> minimize(const std::string& label) override;
  Result<void> unminimize(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) const override;
  Result<void> maximize(const std::string& label) override;
  Result<bool> is_maximized(const std::string& label) const override;
  Result<void> set_fullscreen(const std::string& label, bool fullscreen) override;
  Result<bool> is_fullscreen(const std::string& label) const override;
  Result<void> center(const std::string& label) override;
  Result<void> set_position(const std::string& label, WindowPosition position) override;
  Result<PhysicalPosition> outer_position(const std::string& label) const override;
  Result<void> set_size(const std::string& label, WindowSize size) override;
  Result<void> set_min_size(const std::string& label, std::optional<WindowSize> size) override;
  Result<PhysicalSize> inner_size(const std::string& label) const override;
  Result<PhysicalSize> outer_size(const std::string& label) const override;
  Result<double> scale_factor(const std::string& label) const override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) const override;
  // By default one 1920x1080 display "sim-0" at (0, 0), scale 1, whose
  // work area is the whole display; set_monitors says otherwise.
  Result<std::optional<Monitor>> primary_monitor(const std::string& label) const override;
  Result<std::vector<Monitor>> available_monitors(const std::string& label) const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<void> set_resizable(const std::string& label, bool resizable) override;
  Result<void> set_focusable(const std::string& label, bool focusable) override;
  Result<void> set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Result<void> set_pointer_area(const std::string& label, std::optional<LogicalRect> area) override;
  Result<void> set_content_protected(const std::string& label, bool protect) override;
  Result<void> start_dragging(const std::string& label) override;
  void emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) override;
  Result<bool> page_listens(const std::string& label, const std::string& name) const override;
  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void exit(int code) override;
  void restart() override;

  // The displays; `primary` indexes the primary one (none: the window
  // system names no primary display).
  void set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary = 0);
  // The pointer's position (physical); none: asking for it fails.
  void set_cursor_position(std::optional<PhysicalPosition> position);
  // Makes the next call of `operation` ("show", "hide", "destroy", "focus",
  // "set_size", "set_position", "set_resizable", "set_focusable",
  // "set_content_protected", "create", "outer_position", "outer_size",
  // "inner_size", "scale_factor", "primary_monitor", "current_monitor",
  // "available_monitors", "is_visible", "center", "set_min_size", ...) fail
  // with `message`; with a `label`, only that call on that window.
  void fail_next(std::string operation, std::string message, std::string label = {});

  // A display as the tests describe it most often: its work area the whole
  // display unless given.
  static Monitor monitor(PhysicalPosition position, PhysicalSize size, double scale = 1.0,
                         std::optional<PhysicalRect> work_area = std::nullopt, std::string name = "sim-0");

  // While `loading`, the window's page listens to no event.
  void set_page_loading(const std::string& label, bool loading);

  // The window's page is about to load `url` (a link, a redirect): asks
  // its navigation policy, outside the shell's lock, and records "navigate
  // <label> <allowed|refused>". Without a policy every navigation is
  // allowed. Fails when there is no such window.
  Result<bool> navigate(const std::string& label, const std::string& url);

  // Calls a command as the front end would; the receiver gets its one reply.
  OneShotReceiver<Reply> invoke(const std::string& command, Payload payload,
                                const std::string& window_label = "main");
  // Sends a close request for `label`; closes (removes) the window unless a
  // handler prevented it or its page listens to kPageCloseRequestedEvent.
  // Such a page is told instead (recorded as "page_close_request <label>")
  // and the window stays until the test destroys it as the page would; the
  // simulated shell keeps no clock, so kPageCloseGrace never runs out here.
  // Returns true when the window was closed.
  bool request_close(const std::string& label);
  // Whether the page in `label` listens to the page-only event `name` (its
  // own window's close request); a new window's page listens to none.
  void set_page_listens(const std::string& label, std::string_view name, bool listens);
  // Delivers a window event of another kind.
  void send_window_event(const std::string& label, WindowEventKind kind);

  // Every operation so far, as "show main", "hide dashboard", "size main
  // 350 60", "position main 10 20" (physical pixels), ...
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
  // Finds the window, failing first when a failure was asked for
  // `operation` (on any window or this one).
  Result<SimWindow*> find(const std::string& label, std::string_view operation = {});
  Result<const SimWindow*> find(const std::string& label, std::string_view operation = {}) const;
  Result<void> take_failure(std::string_view operation, const std::string& label) const;
  void record(std::string op);
  std::optional<Monitor> monitor_of(const SimWindow& w) const;
  double scale_of(const SimWindow& w) const;

  mutable std::mutex mutex_;
  std::map<std::string, SimWindow> windows_;
  std::vector<Monitor> monitors_ = {monitor({0, 0}, {1920, 1080})};
  std::optional<std::size_t> primary_ = 0;
  std::optional<PhysicalPosition> cursor_ = PhysicalPosition{0, 0};
  struct Failure {
    std::string operation, label, message;
  };
  mutable std::vector<Failure> failures_;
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
