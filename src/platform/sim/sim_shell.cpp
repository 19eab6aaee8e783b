/*
 * Simulates a window shell on plain records behind one mutex. A typical window method locks, finds
 * the record by label, lets a queued failure stop the call, changes the record and logs one line.
 * Handlers, hooks and navigation policies are copied under the lock and called after its release,
 * so they may call the shell again; the observer is the exception and runs inside record with the
 * lock held. The mutex is not recursive, so the private helpers expect it to be held and do not
 * take it.
 */
#include "platform/sim/sim_shell.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace ql::platform {

void SimShell::add_window(const std::string& label, SimWindow window) {
  std::lock_guard lock(mutex_);
  // Replaces a record already stored under this label; nothing is logged.
  windows_[label] = window;
}

Monitor SimShell::monitor(PhysicalPosition position, PhysicalSize size, double scale,
                          std::optional<PhysicalRect> work_area, std::string name) {
  Monitor m;
  m.name = std::move(name);
  m.position = position;
  m.size = size;
  m.work_area = work_area.value_or(PhysicalRect{position.x, position.y, size.width, size.height});
  m.scale = scale;
  return m;
}

// Hands out the first queued failure that matches, in the order they were queued, and removes it
// so that it strikes once. An entry with an empty label matches any window. The method is const
// because the const queries fail this way too, hence the mutable failures_.
Result<void> SimShell::take_failure(std::string_view operation, const std::string& label) const {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->operation != operation || (!it->label.empty() && it->label != label)) continue;
    // The message has to be moved out before erase destroys its entry.
    std::string message = std::move(it->message);
    failures_.erase(it);
    return fail(std::move(message));
  }
  return {};
}

// An unknown label is reported before the queue is looked at, so it uses up no queued failure.
// With an empty operation the queue is not consulted. The pointer leads into windows_ and is good
// only while the lock is held and the window stays in the map.
Result<SimWindow*> SimShell::find(const std::string& label, std::string_view operation) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
  if (!operation.empty()) QL_TRY(take_failure(operation, label));
  return &it->second;
}

Result<const SimWindow*> SimShell::find(const std::string& label, std::string_view operation) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail(fmt::format("window {} not found", label));
  if (!operation.empty()) QL_TRY(take_failure(operation, label));
  return &it->second;
}

void SimShell::record(std::string op) {
  // The observer comes first because the next line moves the text away.
  if (observer_) observer_(op);
  operations_.push_back(std::move(op));
}

namespace {

// How far apart two intervals are (0 when they meet).
long long sim_gap(long long a0, long long a1, long long b0, long long b1) {
  // Ends that touch count as meeting: 0..10 and 10..20 give 0, while 0..10 and 25..40 give 15.
  if (a1 <= b0) return b0 - a1;
  if (b1 <= a0) return a0 - b1;
  return 0;
}

// Cut off at 0 because monitor_of multiplies two of these: a window apart from a monitor by 5 and
// by 10 would otherwise give -5 * -10 = 50, a false overlap.
long long sim_overlap(long long a0, long long a1, long long b0, long long b1) {
  return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

// Picks the monitor that shows the largest part of the window or, when none shows any, the one
// with the smallest horizontal plus vertical gap. The earlier monitor wins a tie. The result is
// nullopt only when there are no monitors.
std::optional<Monitor> SimShell::monitor_of(const SimWindow& w) const {
  if (monitors_.empty()) return std::nullopt;
  const long long x0 = w.position.x, y0 = w.position.y;
  // An empty window counts as 1x1, so that it can still overlap the monitor it lies on. The sums
  // are made in long long, which keeps edges and areas from overflowing an int.
  const long long x1 = x0 + std::max(1, w.size.width), y1 = y0 + std::max(1, w.size.height);
  const Monitor* best = nullptr;
  long long best_area = 0, best_gap = 0;
  for (const auto& m : monitors_) {
    const long long mx0 = m.position.x, my0 = m.position.y;
    const long long mx1 = mx0 + m.size.width, my1 = my0 + m.size.height;
    const long long area = sim_overlap(x0, x1, mx0, mx1) * sim_overlap(y0, y1, my0, my1);
    const long long gap = sim_gap(x0, x1, mx0, mx1) + sim_gap(y0, y1, my0, my1);
    // With two 1920 wide monitors side by side and a window from x = 1800 to 2200, the first shows
    // 120 columns and the second 280, so the second wins. Gaps decide only while both areas are 0.
    if (!best || area > best_area || (area == best_area && area == 0 && gap < best_gap)) {
      best = &m;
      best_area = area;
      best_gap = gap;
    }
  }
  // Never null here: the list is not empty and the loop takes its first monitor unconditionally.
  return *best;
}

double SimShell::scale_of(const SimWindow& w) const {
  auto m = monitor_of(w);
  return m ? m->scale : 1.0;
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

void SimShell::set_monitors(std::vector<Monitor> monitors, std::optional<std::size_t> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  // An index past the end turns into no primary, which lets create_window and primary_monitor
  // index monitors_ without a check. The test must follow the move above, since it has to measure
  // the new list.
  primary_ = primary && *primary < monitors_.size() ? primary : std::nullopt;
}

void SimShell::set_cursor_position(std::optional<PhysicalPosition> position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

// The operation must equal the text the method passes to find or take_failure, such as "focus" for
// set_focus. Names are not checked: one that matches nothing stays in the queue.
void SimShell::fail_next(std::string operation, std::string message, std::string label) {
  std::lock_guard lock(mutex_);
  failures_.push_back({std::move(operation), std::move(label), std::move(message)});
}

Result<void> SimShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // A duplicate label is refused before the queue is consulted, so a queued "create" failure is
  // kept for the next call.
  if (windows_.contains(spec.label)) return fail(fmt::format("a window labelled {} already exists", spec.label));
  QL_TRY(take_failure("create", spec.label));
  const Monitor* start = nullptr;
  if (primary_) start = &monitors_[*primary_];
  else if (!monitors_.empty()) start = &monitors_.front();
  const double scale = start ? start->scale : 1.0;
  SimWindow w;
  w.visible = spec.visible;
  // A window that starts hidden or takes no focus never starts focused, whatever the spec asks.
  w.focused = spec.visible && spec.focus && spec.focusable;
  w.resizable = spec.resizable;
  w.focusable = spec.focusable;
  w.content_protected = spec.content_protected;
  // A conversion that fails returns here, before windows_ or the log has changed.
  w.size = QL_TRY(to_physical(LogicalSize{spec.width, spec.height}, scale));
  if (spec.min_size) w.min_size = QL_TRY(to_physical(*spec.min_size, scale));
  if (start) {
    const auto& a = start->work_area;
    // Centred, an 800x600 window in a 1920x1040 work area at (0, 0) lands at (560, 220). A window
    // larger than the area gets a corner above or left of it.
    w.position = spec.center ? PhysicalPosition{a.x + (a.width - w.size.width) / 2, a.y + (a.height - w.size.height) / 2}
                             : PhysicalPosition{a.x, a.y};
  }
  w.spec = spec;
  // Focus moves to the new window instead of being shared.
  if (w.focused)
    for (auto& [l, other] : windows_) other.focused = false;
  windows_[spec.label] = w;
  record("create " + spec.label);
  return {};
}

Result<bool> SimShell::navigate(const std::string& label, const std::string& url) {
  // Copied out because the policy runs unlocked, when the window may be destroyed; w must not be
  // used beyond the block below.
  std::function<bool(const std::string&)> policy;
  {
    std::lock_guard lock(mutex_);
    const auto* w = QL_TRY(find(label, "navigate"));
    if (w->spec) policy = w->spec->navigation_policy;
  }
  const bool allowed = !policy || policy(url);
  // Locked again for the log alone. The answer is recorded even if the window has gone in the
  // meantime.
  std::lock_guard lock(mutex_);
  record(fmt::format("navigate {} {}", label, allowed ? "allowed" : "refused"));
  return allowed;
}

bool SimShell::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Result<void> SimShell::show(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "show"));
  // Showing does not bring focus; set_focus does that.
  w->visible = true;
  record("show " + label);
  return {};
}

Result<void> SimShell::hide(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "hide"));
  w->visible = false;
  // A hidden window gives up focus, and no other window receives it.
  w->focused = false;
  record("hide " + label);
  return {};
}

Result<void> SimShell::destroy(const std::string& label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    QL_TRY(find(label, "destroy"));
    windows_.erase(label);
    record("destroy " + label);
    // Called once the lock is released, when has_window already answers false for this label.
    handler = window_event_handler_;
  }
  if (handler) handler(WindowEvent{label, WindowEventKind::Destroyed, nullptr});
  return {};
}

Result<void> SimShell::set_focus(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* target = QL_TRY(find(label, "focus"));
  // Logged before the test below, so a mere raise appears as "focus" too.
  record("focus " + label);
  // A window that takes no focus is only raised.
  if (!target->focusable) return {};
  // One pass gives focus to the target and takes it from the rest, so at most one window has it
  // afterwards.
  for (auto& [l, w] : windows_) w.focused = (l == label);
  return {};
}

Result<bool> SimShell::is_visible(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "is_visible"));
  return w->visible;
}

Result<void> SimShell::minimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "minimize"));
  w->minimized = true;
  record("minimize " + label);
  return {};
}

Result<void> SimShell::unminimize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "unminimize"));
  w->minimized = false;
  record("unminimize " + label);
  return {};
}

Result<bool> SimShell::is_minimized(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "is_minimized"));
  return w->minimized;
}

Result<void> SimShell::maximize(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "maximize"));
  // Just the flag changes; position and size keep their values, as they do for minimize and
  // set_fullscreen.
  w->maximized = true;
  record("maximize " + label);
  return {};
}

Result<bool> SimShell::is_maximized(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "is_maximized"));
  return w->maximized;
}

Result<void> SimShell::set_fullscreen(const std::string& label, bool fullscreen) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_fullscreen"));
  w->fullscreen = fullscreen;
  record(fmt::format("fullscreen {} {}", label, fullscreen));
  return {};
}

Result<bool> SimShell::is_fullscreen(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "is_fullscreen"));
  return w->fullscreen;
}

Result<void> SimShell::center(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "center"));
  // Centres in the monitor that shows most of the window, which need not be the primary one.
  // Without monitors the window stays put, and its unchanged position is still logged.
  if (auto m = monitor_of(*w)) {
    const auto& a = m->work_area;
    w->position = {a.x + (a.width - w->size.width) / 2, a.y + (a.height - w->size.height) / 2};
  }
  record(fmt::format("center {} {} {}", label, w->position.x, w->position.y));
  return {};
}

Result<void> SimShell::set_position(const std::string& label, WindowPosition position) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_position"));
  // The scale is that of the monitor the window is on before the move, even when the target lies
  // on another one. At scale 2 a logical 100 becomes 200.
  const auto p = QL_TRY(to_physical(position, scale_of(*w)));
  w->position = p;
  record(fmt::format("position {} {} {}", label, p.x, p.y));
  return {};
}

Result<PhysicalPosition> SimShell::outer_position(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "outer_position"));
  return w->position;
}

Result<void> SimShell::set_size(const std::string& label, WindowSize size) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_size"));
  auto s = QL_TRY(to_physical(size, scale_of(*w)));
  // Each side is raised on its own: with a minimum of 400x300, a request for 350x500 gives
  // 400x500, and that result is what gets logged.
  if (w->min_size) s = {std::max(s.width, w->min_size->width), std::max(s.height, w->min_size->height)};
  w->size = s;
  record(fmt::format("size {} {} {}", label, s.width, s.height));
  return {};
}

Result<void> SimShell::set_min_size(const std::string& label, std::optional<WindowSize> size) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_min_size"));
  if (!size) {
    // Dropping the minimum leaves the current size as it is.
    w->min_size.reset();
    record(fmt::format("min_size {} none", label));
    return {};
  }
  const auto s = QL_TRY(to_physical(*size, scale_of(*w)));
  // Kept in physical pixels, so a later move to a monitor with another scale does not change it.
  w->min_size = s;
  // Grows a window that is now too small at once. The log line names the minimum, not the new
  // size.
  w->size = {std::max(w->size.width, s.width), std::max(w->size.height, s.height)};
  record(fmt::format("min_size {} {} {}", label, s.width, s.height));
  return {};
}

Result<PhysicalSize> SimShell::inner_size(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "inner_size"));
  return w->size;
}

Result<PhysicalSize> SimShell::outer_size(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "outer_size"));
  return w->size;
}

Result<double> SimShell::scale_factor(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "scale_factor"));
  return scale_of(*w);
}

Result<std::optional<Monitor>> SimShell::current_monitor(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto* w = QL_TRY(find(label, "current_monitor"));
  return monitor_of(*w);
}

Result<std::optional<Monitor>> SimShell::primary_monitor(const std::string& label) const {
  std::lock_guard lock(mutex_);
  // The label does not affect the answer, but an unknown window or a queued failure must still
  // fail the call.
  QL_TRY(find(label, "primary_monitor"));
  if (!primary_) return std::optional<Monitor>{};
  return std::optional<Monitor>(monitors_[*primary_]);
}

Result<std::vector<Monitor>> SimShell::available_monitors(const std::string& label) const {
  std::lock_guard lock(mutex_);
  QL_TRY(find(label, "available_monitors"));
  return monitors_;
}

Result<PhysicalPosition> SimShell::cursor_position() const {
  std::lock_guard lock(mutex_);
  // No window is involved, so only a failure queued without a label can match.
  QL_TRY(take_failure("cursor_position", ""));
  if (!cursor_) return fail("the pointer's position is unknown");
  return *cursor_;
}

Result<void> SimShell::set_resizable(const std::string& label, bool resizable) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_resizable"));
  w->resizable = resizable;
  record(fmt::format("resizable {} {}", label, resizable));
  return {};
}

Result<void> SimShell::set_focusable(const std::string& label, bool focusable) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_focusable"));
  w->focusable = focusable;
  // Focus is dropped here and does not come back when the window becomes focusable again.
  if (!focusable) w->focused = false;
  record(fmt::format("focusable {} {}", label, focusable));
  return {};
}

Result<void> SimShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_ignore_cursor_events"));
  w->ignore_cursor_events = ignore;
  record(fmt::format("ignore_cursor_events {} {}", label, ignore));
  return {};
}

Result<void> SimShell::set_pointer_area(const std::string& label, std::optional<LogicalRect> area) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_pointer_area"));
  // Stored in logical units as given, with no conversion by the monitor's scale.
  w->pointer_area = area;
  record(area ? fmt::format("pointer_area {} {},{} {}x{}", label, area->x, area->y, area->width, area->height)
              : fmt::format("pointer_area {} whole", label));
  return {};
}

Result<void> SimShell::set_content_protected(const std::string& label, bool protect) {
  std::lock_guard lock(mutex_);
  auto* w = QL_TRY(find(label, "set_content_protected"));
  w->content_protected = protect;
  record(fmt::format("content_protected {} {}", label, protect));
  return {};
}

Result<void> SimShell::start_dragging(const std::string& label) {
  std::lock_guard lock(mutex_);
  QL_TRY(find(label, "start_dragging"));
  // Just logged: the window's position does not change.
  record("drag " + label);
  return {};
}

void SimShell::emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  // Kept apart from operations_ and not passed to record, so the observer does not see it.
  events_.emplace_back(name, payload);
}

// The answer depends on page_loading alone, whatever the event name; the page_events set is read
// by request_close.
Result<bool> SimShell::page_listens(const std::string& label, const std::string&) const {
  std::lock_guard lock(mutex_);
  const SimWindow* w = QL_TRY(find(label, "page_listens"));
  return !w->page_loading;
}

void SimShell::set_page_listens(const std::string& label, std::string_view name, bool listens) {
  std::lock_guard lock(mutex_);
  // No operation is named, so this uses up no queued failure. An unknown label is ignored.
  auto w = find(label);
  if (!w) return;
  if (listens)
    (*w)->page_events.emplace(name);
  else if (auto it = (*w)->page_events.find(name); it != (*w)->page_events.end())
    (*w)->page_events.erase(it);
}

void SimShell::set_page_loading(const std::string& label, bool loading) {
  std::lock_guard lock(mutex_);
  // The events in page_events survive loading and count again once it ends.
  if (auto w = find(label)) (*w)->page_loading = loading;
}

void SimShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

void SimShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_event_handler_ = std::move(handler);
}

// Returns to the caller like any other call; ending the program is left to the hook. A second exit
// overwrites the code of the first.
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

// The handler gets the sending half inside the ReplyHandle and may answer during the call or
// later. With no handler installed, the sender is dropped unanswered on return.
OneShotReceiver<Reply> SimShell::invoke(const std::string& command, Payload payload,
                                        const std::string& window_label) {
  auto [tx, rx] = make_oneshot<Reply>();
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  if (handler) handler(Invocation{command, std::move(payload), window_label, ReplyHandle(std::move(tx))});
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(rx);
}

// Asks the handler first, then the page. A page that is still loading has no say, even if it
// listens to the event.
bool SimShell::request_close(const std::string& label) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(label)) return false;
    handler = window_event_handler_;
  }
  // Shared with the handler, which refuses by setting prevented. The flag is read as soon as the
  // handler returns, so a later refusal has no effect.
  auto request = std::make_shared<CloseRequest>();
  if (handler) handler(WindowEvent{label, WindowEventKind::CloseRequested, request});
  if (request->prevented) return false;
  {
    std::lock_guard lock(mutex_);
    // Looked up afresh because the handler ran unlocked and may have destroyed the window. In that
    // case destroy has already reported it, and false avoids a second Destroyed event.
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    const SimWindow& w = it->second;
    if (!w.page_loading && w.page_events.contains(kPageCloseRequestedEvent)) {
      record("page_close_request " + label);
      return false;
    }
    // Ends the life of w, which refers into the map.
    windows_.erase(it);
    record("close " + label);
  }
  // The same copy that was asked above, even if another handler was installed since.
  if (handler) handler(WindowEvent{label, WindowEventKind::Destroyed, nullptr});
  return true;
}

// The label is not checked and nothing is recorded, so an event can be sent for a window that does
// not exist.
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

// Returns a copy, so later changes to the window do not show in it.
std::optional<SimWindow> SimShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

}  // namespace ql::platform
