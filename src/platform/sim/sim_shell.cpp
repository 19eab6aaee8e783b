#include "platform/sim/sim_shell.hpp"

#include <utility>

#include <fmt/format.h>

namespace ql::platform {

void SimShell::add_window(const std::string& label, SimWindow window) {
  std::lock_guard lock(mutex_);
  windows_[label] = window;
}

Result<SimWindow*> SimShell::find(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
  return &it->second;
}

Result<const SimWindow*> SimShell::find(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
  return &it->second;
}

void SimShell::record(std::string op) {
  if (observer_) observer_(op);
  operations_.push_back(std::move(op));
}

void SimShell::set_exit_hook(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  exit_hook_ = std::move(hook);
}

void SimShell::set_restart_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  restart_hook_ = std::move(hook);
}

void SimShell::set_operation_observer(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

Result<void> SimShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  if (windows_.contains(spec.label)) return fail(fmt::format("a window labelled {} already exists", spec.label));
  SimWindow w;
  w.visible = spec.visible;
  w.resizable = spec.resizable;
  w.size = {spec.width, spec.height};
  windows_[spec.label] = w;
  record("create " + spec.label);
  return {};
}

Result<void> SimShell::set_resizable(const std::string& label, bool resizable) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  if (set_resizable_failure_) return fail(*std::exchange(set_resizable_failure_, std::nullopt));
  w->resizable = resizable;
  record(fmt::format("resizable {} {}", label, resizable));
  return {};
}

Result<std::optional<Monitor>> SimShell::primary_monitor(const std::string& label) const {
  std::lock_guard lock(mutex_);
  QL_TRY(find(label));
  return primary_monitor_;
}

void SimShell::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_monitor_ = monitor;
}

void SimShell::fail_next_set_resizable(std::string message) {
  std::lock_guard lock(mutex_);
  set_resizable_failure_ = std::move(message);
}

bool SimShell::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Result<void> SimShell::show(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->visible = true;
  record("show " + label);
  return {};
}

Result<void> SimShell::hide(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->visible = false;
  w->focused = false;
  record("hide " + label);
  return {};
}

Result<void> SimShell::set_focus(const std::string& label) {
  std::lock_guard lock(mutex_);
  QL_TRY(find(label));
  for (auto& [l, w] : windows_) w.focused = (l == label);
  record("focus " + label);
  return {};
}

Result<bool> SimShell::is_visible(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label));
  return w->visible;
}

Result<void> SimShell::minimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->minimized = true;
  record("minimize " + label);
  return {};
}

Result<void> SimShell::unminimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->minimized = false;
  record("unminimize " + label);
  return {};
}

Result<bool> SimShell::is_minimized(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label));
  return w->minimized;
}

Result<void> SimShell::set_position(const std::string& label, Position p) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->position = p;
  record(fmt::format("position {} {} {}", label, p.x, p.y));
  return {};
}

Result<Position> SimShell::position(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label));
  return w->position;
}

Result<void> SimShell::set_size(const std::string& label, Size s) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label));
  w->size = s;
  record(fmt::format("size {} {} {}", label, s.width, s.height));
  return {};
}

Result<Size> SimShell::size(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label));
  return w->size;
}

void SimShell::emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(name, payload);
}

void SimShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

void SimShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_event_handler_ = std::move(handler);
}

void SimShell::exit(int code) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
    record(fmt::format("exit {}", code));
    hook = exit_hook_;
  }
  if (hook) hook(code);
}

void SimShell::restart() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++restarts_;
    record("restart");
    hook = restart_hook_;
  }
  if (hook) hook();
}

OneShotReceiver<Reply> SimShell::invoke(const std::string& command, Payload payload,
                                        const std::string& window_label) {
  auto [tx, rx] = make_oneshot<Reply>();
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  if (handler) handler(Invocation{command, std::move(payload), window_label, ReplyHandle(std::move(tx))});
  return std::move(rx);
}

bool SimShell::request_close(const std::string& label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(label)) return false;
    handler = window_event_handler_;
  }
  auto request = std::make_shared<CloseRequest>();
  if (handler) handler(WindowEvent{label, WindowEventKind::CloseRequested, request});
  if (request->prevented) return false;
  {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    record("close " + label);
  }
  if (handler) handler(WindowEvent{label, WindowEventKind::Destroyed, nullptr});
  return true;
}

void SimShell::send_window_event(const std::string& label, WindowEventKind kind) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_event_handler_;
  }
  if (handler) handler(WindowEvent{label, kind, nullptr});
}

std::vector<std::string> SimShell::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> SimShell::front_end_events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<int> SimShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

int SimShell::restart_count() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

std::optional<SimWindow> SimShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ql::platform
