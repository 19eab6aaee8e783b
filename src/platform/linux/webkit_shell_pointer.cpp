// The pointer: its position, kept between raw motion events of XInput 2,
// what the pointer loop reads on each tick (pointer_scene), and the ticks
// themselves, which sleep while nothing moves.

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {
namespace {

// The pointer's position is asked for 25 times a second (the pass-through
// loop), and each question is a round trip to the X server. On X11 with
// XInput 2 the answer is kept until the pointer moves: a raw motion event
// (which every pointing device, XTest's included, sends) marks it stale.
// The events come on a connection of the watch's own, so that its
// selection on the root window leaves the toolkit's alone. One event is
// enough, so the selection is dropped after it and made again at the next
// question: a moving mouse costs one event per question, not hundreds a
// second. Warps (a program moving the pointer) send no raw event, so a kept
// answer is also asked again after a second.
constexpr gint64 kPointerKeptMicros = 1'000'000;

struct PointerWatch {
  bool tried = false;
  Display* x = nullptr;  // the watch's connection, when raw motion can be watched
  int xi_opcode = 0;
  bool selected = false;
  bool moved = true;
  std::optional<PhysicalPosition> last;
  gint64 asked_at = 0;
  std::function<void()> on_move;  // the pointer ticks' wake-up
};

PointerWatch& pointer_watch() {
  static PointerWatch watch;  // the user-interface thread's own
  return watch;
}

void select_raw_motion(PointerWatch& w, bool on) {
  unsigned char mask[XIMaskLen(XI_RawMotion)] = {};
  if (on) XISetMask(mask, XI_RawMotion);
  XIEventMask events{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
  XISelectEvents(w.x, DefaultRootWindow(w.x), &events, 1);
  XFlush(w.x);
  w.selected = on;
}

// Takes every event the watch's connection holds, without waiting.
void drain_pointer_watch(PointerWatch& w) {
  while (XPending(w.x) > 0) {
    XEvent event;
    XNextEvent(w.x, &event);
    if (event.type == GenericEvent && event.xcookie.extension == w.xi_opcode && event.xcookie.evtype == XI_RawMotion) {
      w.moved = true;
      if (w.selected) select_raw_motion(w, false);
      if (w.on_move) w.on_move();
    }
  }
}

bool pointer_moves_reported() {
  PointerWatch& w = pointer_watch();
  if (!w.x) return false;
  // An event the connection has already read sits in its queue, where the
  // main loop's watch of the socket never sees it.
  drain_pointer_watch(w);
  return w.selected && !w.moved;
}

void on_pointer_moves(std::function<void()> hook) { pointer_watch().on_move = std::move(hook); }

gboolean on_pointer_watch_readable(gint, GIOCondition, gpointer) {
  drain_pointer_watch(pointer_watch());
  return G_SOURCE_CONTINUE;
}

// REQUIRES: the user-interface thread.
void start_pointer_watch(GdkDisplay* display) {
  PointerWatch& w = pointer_watch();
  if (w.tried) return;
  w.tried = true;
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display* x = XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(display)));
  if (!x) return;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(x, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(x, &major, &minor) != Success ||
      major < 2) {
    XCloseDisplay(x);
    return;
  }
  w.x = x;
  w.xi_opcode = opcode;
  // Kept for the life of the process, as the toolkit's own connection is.
  g_unix_fd_add(ConnectionNumber(x), G_IO_IN, &on_pointer_watch_readable, nullptr);
}

// REQUIRES: the user-interface thread.
Result<PhysicalPosition> pointer_on_ui() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no pointer");
  start_pointer_watch(display);
  PointerWatch& watch = pointer_watch();
  const gint64 now = g_get_monotonic_time();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) {
    watch.last.reset();
    return fail("no pointer");
  }
  if (watch.x) {
    // A move the main loop has not handled yet counts too.
    drain_pointer_watch(watch);
    if (!watch.moved && watch.last && now - watch.asked_at < kPointerKeptMicros) return *watch.last;
    // Watched again before the question, and asked on the same connection:
    // the server takes the selection first, so a move after the answer is
    // always reported (across two connections it may take them in either
    // order, and the move would go unseen).
    if (!watch.selected) select_raw_motion(watch, true);
    watch.moved = false;
    if (GDK_IS_X11_DEVICE_XI2(pointer)) {
      Window root = 0, child = 0;
      double root_x = 0, root_y = 0, win_x = 0, win_y = 0;
      XIButtonState buttons{};
      XIModifierState modifiers{};
      XIGroupState group{};
      const Bool same_screen =
          XIQueryPointer(watch.x, gdk_x11_device_get_id(pointer), DefaultRootWindow(watch.x), &root, &child, &root_x,
                         &root_y, &win_x, &win_y, &buttons, &modifiers, &group);
      if (buttons.mask) XFree(buttons.mask);
      if (same_screen) {
        // The server's coordinates are the screen's own pixels.
        watch.last = PhysicalPosition{static_cast<int>(std::floor(root_x)), static_cast<int>(std::floor(root_y))};
        watch.asked_at = now;
        return *watch.last;
      }
    }
  }
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  watch.last = PhysicalPosition{x * scale, y * scale};
  watch.asked_at = now;
  return *watch.last;
}

}  // namespace

void WebKitShell::Impl::scene_changed() {
  ++scene_serial;
  if (pointer_ticks && pointer_ticks->sleeping) arm_pointer_ticks(false);
}

void WebKitShell::Impl::frame_changed(WebWindow& w) {
  w.frame_extents.reset();
  w.shell->scene_changed();
}

void WebKitShell::Impl::arm_pointer_ticks(bool sleeping) {
  auto& t = *pointer_ticks;
  if (t.source) g_source_remove(std::exchange(t.source, 0));
  t.sleeping = sleeping;
  t.quiet = 0;
  t.source = g_timeout_add_full(G_PRIORITY_DEFAULT, sleeping ? kSleepingTickMs : t.period_ms, &Impl::on_pointer_tick,
                                this, nullptr);
}

gboolean WebKitShell::Impl::on_pointer_tick(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto& t = *self->pointer_ticks;
  if (self->stopping) {
    t.source = 0;
    return G_SOURCE_REMOVE;
  }
  const bool changed = self->scene_serial != t.serial_seen;
  t.serial_seen = self->scene_serial;
  t.fn();
  t.quiet = changed ? 0 : t.quiet + 1;
  if (!t.sleeping && t.quiet >= kQuietTicksBeforeSleep && pointer_moves_reported()) {
    t.source = 0;
    self->arm_pointer_ticks(true);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void WebKitShell::Impl::start_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn) {
  if (pointer_ticks && pointer_ticks->source) g_source_remove(pointer_ticks->source);
  pointer_ticks = std::make_unique<PointerTicks>();
  pointer_ticks->fn = std::move(fn);
  pointer_ticks->period_ms = static_cast<guint>(std::max<std::int64_t>(1, period.count()));
  on_pointer_moves([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->scene_changed();
  });
  arm_pointer_ticks(false);
}

Result<PhysicalPosition> WebKitShell::cursor_position() const {
  auto slot = std::make_shared<Result<PhysicalPosition>>(fail("no pointer"));
  QL_TRY(impl_->run_on_ui([slot] { *slot = pointer_on_ui(); }));
  return *slot;
}

PointerScene WebKitShell::pointer_scene(const std::vector<std::string>& labels) const {
  auto scene = std::make_shared<PointerScene>();
  auto self = impl_;
  auto crossed = impl_->run_on_ui([self, scene, labels] {
    scene->cursor = pointer_on_ui();
    for (const auto& label : labels) {
      auto it = self->windows.find(label);
      if (it == self->windows.end()) {
        scene->windows.push_back(fail(fmt::format("window {} not found", label)));
        continue;
      }
      WebWindow& w = *it->second;
      const int scale = web_scale(w);
      const GdkRectangle frame = web_frame(w);
      scene->windows.push_back(PointerScene::Window{double(scale), PhysicalPosition{frame.x * scale, frame.y * scale},
                                                    PhysicalSize{frame.width * scale, frame.height * scale},
                                                    w.show_pending || gtk_widget_get_visible(w.window) != 0});
    }
  });
  if (!crossed) {
    PointerScene failed;
    failed.cursor = fail(crossed.error().message);
    failed.windows.assign(labels.size(), fail(crossed.error().message));
    return failed;
  }
  return std::move(*scene);
}

bool WebKitShell::post_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn) {
  if (impl_->stopping) return false;
  auto impl = impl_;
  impl_->post_to_ui([impl, period, fn = std::move(fn)]() mutable { impl->start_pointer_ticks(period, std::move(fn)); });
  return true;
}

void web_apply_input_shape(WebWindow& w, const WebWindow::InputShape& shape) {
  using Kind = WebWindow::InputShape::Kind;
  if (shape.kind == Kind::Whole) {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
    w.shell->trace_input(w, "input shape whole");
    return;
  }
  // An empty input shape: the X server hands every pointer event to the
  // window below.
  cairo_region_t* region =
      shape.kind == Kind::Empty ? cairo_region_create() : cairo_region_create_rectangle(&shape.area);
  gtk_widget_input_shape_combine_region(w.window, region);
  cairo_region_destroy(region);
  w.shell->trace_input(w, shape.kind == Kind::Empty ? std::string("input shape empty")
                                                    : fmt::format("input shape {},{} {}x{}", shape.area.x, shape.area.y,
                                                                  shape.area.width, shape.area.height));
}

void web_request_input_shape(WebWindow& w, const WebWindow::InputShape& shape) {
  w.input_shape = shape;
  if (!w.shell_sign_shown) web_apply_input_shape(w, shape);
}

Result<void> WebKitShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return impl_->with_window<void>(label, [ignore](WebWindow& w) -> Result<void> {
    using Kind = WebWindow::InputShape::Kind;
    web_request_input_shape(w, WebWindow::InputShape{ignore ? Kind::Empty : Kind::Whole});
    return {};
  });
}

Result<void> WebKitShell::set_pointer_area(const std::string& label, std::optional<LogicalRect> area) {
  return impl_->with_window<void>(label, [area](WebWindow& w) -> Result<void> {
    using Kind = WebWindow::InputShape::Kind;
    if (!area) {
      web_request_input_shape(w, WebWindow::InputShape{Kind::Whole});
      return {};
    }
    // Whole pixels, rounded outwards: the area's edge still takes a press.
    const int left = static_cast<int>(std::floor(area->x)), top = static_cast<int>(std::floor(area->y));
    const cairo_rectangle_int_t rect{left, top, std::max(0, static_cast<int>(std::ceil(area->x + area->width)) - left),
                                     std::max(0, static_cast<int>(std::ceil(area->y + area->height)) - top)};
    web_request_input_shape(w, WebWindow::InputShape{Kind::Area, rect});
    return {};
  });
}

}  // namespace ql::platform
