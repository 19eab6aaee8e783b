// Where windows are and how large: their frames as the window manager
// draws them, sizes and positions in physical pixels, the monitors, and a
// drag the page starts.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {

// Measures, moves and resizes GTK windows and describes monitors, translating between the shell's
// physical pixels and GTK's application pixels by a whole-number scale. The public methods hand a
// callback to with_window by label; it does the GTK work on the window's record. That record
// carries the shared state: a requested size still pending, the size before it, the stored frame
// with its margins, and the held button press. A resize request stores the pending size, queries
// answer from it straight away, and the configure handler clears it once the display has
// responded.
int web_scale(const WebWindow& w) { return std::max(1, gtk_widget_get_scale_factor(w.window)); }

// The result is in application pixels despite its type, so callers multiply by web_scale before
// handing it out. A pending size wins over GTK's own answer, which still gives the old size until
// the resize is applied.
PhysicalSize web_app_size(const WebWindow& w) {
  if (w.pending_size) return *w.pending_size;
  PhysicalSize s;
  gtk_window_get_size(GTK_WINDOW(w.window), &s.width, &s.height);
  return s;
}

// Gives the window with its decorations, in application pixels. A mapped window is measured
// against the server; an unmapped one has no decorations to measure, so its frame is just its
// position and inner size.
GdkRectangle web_frame(WebWindow& w) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  const PhysicalSize inner = web_app_size(w);
  if (gdk && gtk_widget_get_mapped(w.window)) {
    // Measured only when no frame is stored, since the sync and the geometry query each wait for
    // the server. Later calls reuse the stored position and margins until the stored frame is
    // reset.
    if (!w.frame_extents) {
      w.frame_extents.emplace();
      // Requests still in the connection's buffer (a resize just asked for)
      // reach the server first, so that the frame and the window below are
      // measured on one state of it.
      gdk_display_sync(gdk_window_get_display(gdk));
      gdk_window_get_frame_extents(gdk, &*w.frame_extents);
      // The margins (title bar, borders) are the frame less the window as the
      // server has it. The toolkit's own record of the window's size lags the
      // server's until it has handled the configure event, and margins taken
      // against it are off by a resize in flight; a frame is never smaller
      // than its window.
      int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
      // On other displays there is no server geometry to ask for, and GDK's own width and height
      // from above stand.
      if (GDK_IS_X11_WINDOW(gdk)) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned int server_width = 0, server_height = 0, border = 0, depth = 0;
        if (XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &server_width, &server_height,
                         &border, &depth)) {
          // X answers in device pixels while GDK's frame is in application pixels, so the size is
          // divided by the scale first: 1600x1200 at scale 2 becomes 800x600. With a frame of
          // 810x640 the margins below are then 10 and 40.
          const int scale = web_scale(w);
          width = static_cast<int>(server_width) / scale;
          height = static_cast<int>(server_height) / scale;
        }
      }
      w.frame_margins = {0, 0, std::max(0, w.frame_extents->width - width),
                         std::max(0, w.frame_extents->height - height)};
    }
    // Position comes from the stored frame, size from the current or pending inner size plus
    // margins: with margins 10 and 40, a pending 1000x700 gives 1010x740 before the display has
    // applied it.
    frame = *w.frame_extents;
    // A size asked for but not yet applied keeps the frame's own margins.
    frame.width = inner.width + w.frame_margins.width;
    frame.height = inner.height + w.frame_margins.height;
    return frame;
  }
  // A frame measured while the window was mapped is dropped, so that the next mapping measures
  // afresh.
  w.frame_extents.reset();
  gtk_window_get_position(GTK_WINDOW(w.window), &frame.x, &frame.y);
  frame.width = inner.width;
  frame.height = inner.height;
  return frame;
}

namespace {

// Physical pixels as GTK's application pixels.
int web_app_pixels(int physical, int scale) {
  // Divides as floating point, since integer division would cut the half off. Halves round away
  // from zero: 101 at scale 2 gives 51, and -101 gives -51.
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// GDK describes monitors in application pixels; each value is multiplied by the monitor's own
// scale, so 1920x1080 at scale 2 is reported as 3840x2160. A monitor without a model gets an empty
// name.
Monitor web_monitor(GdkMonitor* monitor) {
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.position = {area.x * scale, area.y * scale};
  m.size = {area.width * scale, area.height * scale};
  m.work_area = {work.x * scale, work.y * scale, work.width * scale, work.height * scale};
  m.scale = scale;
  return m;
}

// The display's primary monitor. X servers without RandR outputs (Xvfb)
// name no primary: the first monitor is the only one there.
GdkMonitor* web_primary_monitor(GdkDisplay* display) {
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// A mapped window is looked up directly. An unmapped one is placed by the centre of its expected
// frame: x 100 and width 800 look up the point at 500. Null when there is no display.
GdkMonitor* web_current_monitor(WebWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(w.window);
  if (!display) return nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_mapped(w.window))
    return gdk_display_get_monitor_at_window(display, gdk);
  const GdkRectangle frame = web_frame(w);
  return gdk_display_get_monitor_at_point(display, frame.x + frame.width / 2, frame.y + frame.height / 2);
}

}  // namespace

// Runs on GTK's configure event, which reports moves as well as resizes. A pending size therefore
// survives an event that still shows the old size: with 800x600 in place and 1000x700 asked for, a
// move at 800x600 keeps it, while 1000x700 or a settled 1000x680 clears it.
gboolean WebKitShell::Impl::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  frame_changed(*w);
  PhysicalPosition p;
  PhysicalSize s;
  gtk_window_get_position(GTK_WINDOW(widget), &p.x, &p.y);
  gtk_window_get_size(GTK_WINDOW(widget), &s.width, &s.height);
  // The display has applied the size asked for, or settled on another.
  if (w->pending_size && (s == *w->pending_size || s != w->size_before_pending)) w->pending_size.reset();
  const bool moved = p != w->last_position;
  const bool resized = s != w->last_size;
  // Only a change of size schedules a reshape; a plain move does not.
  if (resized) {
    w->settle_snapshots = 3;
    w->shell->schedule_reshape(*w, std::chrono::milliseconds(100));
  }
  // Recorded before the events go out, so a further configure event with the same values reports
  // nothing.
  w->last_position = p;
  w->last_size = s;
  if (moved) w->shell->send_window_event(w->label, WindowEventKind::Moved);
  if (resized) w->shell->send_window_event(w->label, WindowEventKind::Resized);
  // FALSE lets GTK's other handling of the event continue.
  return FALSE;
}

// Needs the button press recorded on the window, because the window manager takes over the drag
// from that button, root position and time. Without one it fails and moves nothing.
Result<void> WebKitShell::Impl::drag_on_ui(WebWindow& w) {
  if (!w.press) return fail("no mouse button is held down on the window");
  gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.press->button),
                             static_cast<gint>(std::lround(w.press->x_root)),
                             static_cast<gint>(std::lround(w.press->y_root)), w.press->time);
  // The window manager has the pointer now: its release never reaches us.
  w.press.reset();
  return {};
}

// Takes logical or physical positions: both become physical first, then application pixels for
// GTK. At scale 2 a physical x of 301 lands on 151, which is 302 physical. A failed conversion
// returns before the window is touched.
Result<void> WebKitShell::Impl::move_on_ui(WebWindow& w, const WindowPosition& position) {
  const int scale = web_scale(w);
  const auto p = QL_TRY(to_physical(position, scale));
  gtk_window_move(GTK_WINDOW(w.window), web_app_pixels(p.x, scale), web_app_pixels(p.y, scale));
  frame_changed(w);
  return {};
}

Result<void> WebKitShell::Impl::resize_on_ui(WebWindow& w, const WindowSize& size) {
  const int scale = web_scale(w);
  const auto physical = QL_TRY(to_physical(size, scale));
  // GTK refuses a width or height below 1, so tiny or zero requests are raised to it.
  const PhysicalSize s{std::max(1, web_app_pixels(physical.width, scale)),
                       std::max(1, web_app_pixels(physical.height, scale))};
  auto* window = GTK_WINDOW(w.window);
  // A fixed-size window keeps its size request in step.
  if (!gtk_window_get_resizable(window)) gtk_widget_set_size_request(w.window, s.width, s.height);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Kept from the first of several overlapping requests. With 800x600 in place, asking for
  // 1000x700 and then 1200x900 still leaves 800x600 here, the size on_configure compares against
  // to tell whether the display has reacted.
  if (!w.pending_size) w.size_before_pending = {width, height};
  if (s != PhysicalSize{width, height}) {
    w.pending_size = s;
  } else {
    // Asking for the size already in place may bring no configure event, so a pending size set
    // here might never be cleared.
    w.pending_size.reset();
  }
  gtk_window_resize(window, s.width, s.height);
  frame_changed(w);
  return {};
}

Result<void> WebKitShell::center(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    GdkMonitor* monitor = web_current_monitor(w);
    // With no monitor to centre on, the window stays where it is and the call still succeeds.
    if (!monitor) return {};
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const GdkRectangle frame = web_frame(w);
    // Work area and frame are both in application pixels, so no scale is needed. A work area of
    // 1920x1040 at (0, 40) and a frame of 810x640 give (555, 240). As the frame includes a pending
    // size, centring right after a resize uses the new size.
    gtk_window_move(GTK_WINDOW(w.window), work.x + (work.width - frame.width) / 2,
                    work.y + (work.height - frame.height) / 2);
    w.shell->scene_changed();
    return {};
  });
}

Result<void> WebKitShell::set_position(const std::string& label, WindowPosition position) {
  return impl_->with_window<void>(label, [position](WebWindow& w) { return Impl::move_on_ui(w, position); });
}

// The position is the frame's corner, decorations included, not the page's.
Result<PhysicalPosition> WebKitShell::outer_position(const std::string& label) const {
  return impl_->with_window<PhysicalPosition>(label, [](WebWindow& w) -> Result<PhysicalPosition> {
    const int scale = web_scale(w);
    const GdkRectangle frame = web_frame(w);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  });
}

Result<void> WebKitShell::set_size(const std::string& label, WindowSize size) {
  return impl_->with_window<void>(label, [size](WebWindow& w) { return Impl::resize_on_ui(w, size); });
}

Result<void> WebKitShell::set_min_size(const std::string& label, std::optional<WindowSize> size) {
  return impl_->with_window<void>(label, [size](WebWindow& w) -> Result<void> {
    auto* window = GTK_WINDOW(w.window);
    if (!size) {
      // Empty hints lift the minimum; the window keeps its present size.
      gtk_window_set_geometry_hints(window, nullptr, nullptr, static_cast<GdkWindowHints>(0));
      return {};
    }
    const int scale = web_scale(w);
    const auto physical = QL_TRY(to_physical(*size, scale));
    GdkGeometry geometry{};
    geometry.min_width = std::max(1, web_app_pixels(physical.width, scale));
    geometry.min_height = std::max(1, web_app_pixels(physical.height, scale));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // A window smaller than its new minimum grows to it.
    const PhysicalSize now = web_app_size(w);
    // Each side grows on its own: 800x300 with a minimum of 600x400 becomes 800x400. The sizes are
    // multiplied by the scale because resize_on_ui expects physical pixels and divides again.
    if (now.width < geometry.min_width || now.height < geometry.min_height)
      QL_TRY(Impl::resize_on_ui(w, PhysicalSize{std::max(now.width, geometry.min_width) * scale,
                                                std::max(now.height, geometry.min_height) * scale}));
    return {};
  });
}

// Reports whole application pixels times the scale, so a requested width of 1001 at scale 2 reads
// back as 1002.
Result<PhysicalSize> WebKitShell::inner_size(const std::string& label) const {
  return impl_->with_window<PhysicalSize>(label, [](WebWindow& w) -> Result<PhysicalSize> {
    const int scale = web_scale(w);
    const PhysicalSize s = web_app_size(w);
    return PhysicalSize{s.width * scale, s.height * scale};
  });
}

Result<PhysicalSize> WebKitShell::outer_size(const std::string& label) const {
  return impl_->with_window<PhysicalSize>(label, [](WebWindow& w) -> Result<PhysicalSize> {
    const int scale = web_scale(w);
    const GdkRectangle frame = web_frame(w);
    return PhysicalSize{frame.width * scale, frame.height * scale};
  });
}

Result<double> WebKitShell::scale_factor(const std::string& label) const {
  return impl_->with_window<double>(label, [](WebWindow& w) -> Result<double> { return double(web_scale(w)); });
}

Result<std::optional<Monitor>> WebKitShell::current_monitor(const std::string& label) const {
  return impl_->with_window<std::optional<Monitor>>(label, [](WebWindow& w) -> Result<std::optional<Monitor>> {
    GdkMonitor* monitor = web_current_monitor(w);
    // No monitor is an empty answer, not an error.
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(web_monitor(monitor));
  });
}

Result<std::optional<Monitor>> WebKitShell::primary_monitor(const std::string& label) const {
  return impl_->with_window<std::optional<Monitor>>(label, [](WebWindow& w) -> Result<std::optional<Monitor>> {
    // The window only serves to reach its display; its position plays no part.
    GdkMonitor* monitor = web_primary_monitor(gtk_widget_get_display(w.window));
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(web_monitor(monitor));
  });
}

Result<std::vector<Monitor>> WebKitShell::available_monitors(const std::string& label) const {
  return impl_->with_window<std::vector<Monitor>>(label, [](WebWindow& w) -> Result<std::vector<Monitor>> {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gtk_widget_get_display(w.window);
    // Without a display the count is 0 and the list comes back empty.
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) monitors.push_back(web_monitor(gdk_display_get_monitor(display, i)));
    return monitors;
  });
}

Result<void> WebKitShell::start_dragging(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) { return Impl::drag_on_ui(w); });
}

}  // namespace ql::platform
