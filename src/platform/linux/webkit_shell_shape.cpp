// The shape of a see-through window: without a compositor its clear
// pixels would show black, so the window takes the shape of what its page
// paints.

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/logger.hpp"
#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {

bool web_screen_composited(GtkWidget* widget) { return gdk_screen_is_composited(gtk_widget_get_screen(widget)); }

namespace {

// Sets (or with no region, clears) the X window's bounding shape. The
// toolkit's own call keeps a see-through toplevel unshaped, so the shape
// goes to the X server directly; elsewhere than on X11 nothing is shaped.
void web_set_x11_shape(GtkWidget* window, const cairo_region_t* region) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window xid = gdk_x11_window_get_xid(gdk);
  if (!region) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    return;
  }
  const int scale = gdk_window_get_scale_factor(gdk);
  std::vector<XRectangle> rects(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, static_cast<int>(i), &r);
    rects[i] = XRectangle{static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                          static_cast<unsigned short>(r.width * scale), static_cast<unsigned short>(r.height * scale)};
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          YXBanded);
}

}  // namespace

void WebKitShell::Impl::schedule_reshape(WebWindow& w, std::chrono::milliseconds delay) {
  if (!w.transparent || w.closing || w.shape_timer) return;
  auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
  w.shape_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(data);
        if (auto it = impl->windows.find(label); it != impl->windows.end()) {
          it->second->shape_timer = 0;
          impl->reshape(*it->second);
        }
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer data) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
}

void WebKitShell::Impl::reshape(WebWindow& w) {
  if (!w.transparent || w.closing) return;
  if (web_screen_composited(w.window)) {
    if (w.shaped) web_set_x11_shape(w.window, nullptr);
    w.shaped = false;
    return;
  }
  if (w.snapshot_running) {
    w.snapshot_owed = true;
    return;
  }
  w.snapshot_running = true;
  webkit_web_view_get_snapshot(w.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               nullptr, &Impl::on_page_snapshot, new std::pair<Impl*, std::string>(this, w.label));
}

void WebKitShell::Impl::on_page_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::pair<Impl*, std::string>> ticket(static_cast<std::pair<Impl*, std::string>*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  auto [impl, label] = *ticket;
  auto it = impl->windows.find(label);
  if (it == impl->windows.end() || it->second->closing) {
    if (surface) cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    return;
  }
  WebWindow& w = *it->second;
  w.snapshot_running = false;
  if (!surface) {
    QL_WARN("[Window]", "The page of '{}' could not be drawn for its shape: {}", label,
            error ? error->message : "no picture");
    if (error) g_error_free(error);
  } else if (!web_screen_composited(w.window)) {
    cairo_region_t* painted = gdk_cairo_region_create_from_surface(surface);
    const bool empty = cairo_region_is_empty(painted);
    web_set_x11_shape(w.window, painted);
    cairo_region_destroy(painted);
    w.shaped = true;
    // A page that paints nothing may only not have drawn yet: the shape is
    // taken again for a while (10 s), so that a window whose page draws late
    // is not left invisible.
    w.empty_snapshots = empty ? w.empty_snapshots + 1 : 0;
    const bool settling = w.settle_snapshots > 0;
    if (settling) --w.settle_snapshots;
    if (((empty && w.empty_snapshots <= 40) || settling) && !w.snapshot_owed)
      impl->schedule_reshape(w, std::chrono::milliseconds(empty ? 250 : 1000));
  }
  if (surface) cairo_surface_destroy(surface);
  if (std::exchange(w.snapshot_owed, false)) impl->reshape(w);
}

void WebKitShell::Impl::renew_page_picture(WebWindow& w) {
  if (!w.transparent || w.closing || !gtk_widget_get_realized(GTK_WIDGET(w.view))) return;
  // The web view keeps the page's picture in a store of its own, which it
  // updates by blending the page's changed parts over what it held: on a
  // see-through window a part the page stopped painting keeps its old
  // pixels there (a compositor shows them; without one the window's shape
  // leaves them out). The store is made anew, from a whole fresh picture,
  // when the view's size changes: a size one pixel shorter for one layout,
  // then the view's own size again.
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(w.view), &allocation);
  if (allocation.width < 2 || allocation.height < 2) return;
  GtkAllocation shorter = allocation;
  shorter.height -= 1;
  gtk_widget_size_allocate(GTK_WIDGET(w.view), &shorter);
  gtk_widget_queue_resize(GTK_WIDGET(w.view));
}

void WebKitShell::reshape_to_page(const std::string& label) {
  auto impl = impl_;
  impl_->post_to_ui([impl, label] {
    // What the pointer is over may have changed with the painted area.
    impl->scene_changed();
    auto it = impl->windows.find(label);
    if (it == impl->windows.end()) return;
    WebWindow& w = *it->second;
    impl->schedule_reshape(w, std::chrono::milliseconds(30));
    if (!web_screen_composited(w.window)) return;
    // The page says so as it changes what it paints; its new picture comes
    // a frame or two after: the view's picture is renewed once it is there.
    auto* ticket = new std::pair<std::weak_ptr<Impl>, std::string>(impl, label);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kRepaintAfterPageMs,
        [](gpointer data) -> gboolean {
          auto& [weak, label] = *static_cast<std::pair<std::weak_ptr<Impl>, std::string>*>(data);
          if (auto self = weak.lock())
            if (auto found = self->windows.find(label); found != self->windows.end()) self->renew_page_picture(*found->second);
          return G_SOURCE_REMOVE;
        },
        ticket, [](gpointer data) { delete static_cast<std::pair<std::weak_ptr<Impl>, std::string>*>(data); });
  });
}

}  // namespace ql::platform
