// Making, showing and closing the shell's windows, and their state
// (visible, minimized, maximized, full screen, focus).

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logger.hpp"
#include "core/processors.hpp"
#include "platform/linux/webkit_shell_internal.hpp"

extern char** environ;

namespace ql::platform {
namespace {

// The pages' process keeps WebKit's own allocator: with the C library's
// in its place ("Malloc=1"), WebKit never starts its watch over the
// process's memory, which releases its caches, compiled code and free
// pages once the process grows past the limits the shell sets
// (pages_memory_pressure_settings), and the pages grew without bound over
// a long session. What the rest of the process allocates (media, painting,
// the toolkit) stays in the C library's heaps, which give back little of
// what is freed: they keep a heap for each thread that allocates, and
// each time a large block is freed they raise the size from which a block
// gets a mapping of its own, so that large buffers (painted tiles, decoded
// pictures) end up inside the heaps, which keep the freed space. Two
// heaps, and large blocks always mapped on their own (returned whole when
// freed), keep that small. The setting is read when the process starts
// and changes nothing else.
constexpr const char* kPagesAllocatorTunables =
    "GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072";

// While it lives, the process environment holds `entry` ("NAME=value"),
// unless NAME is already set. WebKit starts a window's web process
// with the environment it finds when the window's page is loaded. The
// environment is swapped whole, never edited in place, so that a thread
// reading it meanwhile sees one consistent array or the other; the
// arrays are kept until the process ends for the same reason.
class ScopedEnvironmentEntry {
 public:
  explicit ScopedEnvironmentEntry(const char* entry) {
    const std::string_view name = std::string_view(entry).substr(0, std::string_view(entry).find('=') + 1);
    std::size_t count = 0;
    for (char** e = environ; e && *e; ++e, ++count)
      if (std::string_view(*e).starts_with(name)) return;
    static std::mutex kept_mutex;
    static std::vector<std::unique_ptr<char*[]>> kept;
    auto copy = std::make_unique<char*[]>(count + 2);
    for (std::size_t i = 0; i < count; ++i) copy[i] = environ[i];
    copy[count] = const_cast<char*>(entry);
    copy[count + 1] = nullptr;
    saved_ = environ;
    swapped_ = copy.get();
    {
      std::lock_guard lock(kept_mutex);
      kept.push_back(std::move(copy));
    }
    environ = swapped_;
  }
  ~ScopedEnvironmentEntry() {
    if (swapped_ && environ == swapped_) environ = saved_;
  }
  ScopedEnvironmentEntry(const ScopedEnvironmentEntry&) = delete;
  ScopedEnvironmentEntry& operator=(const ScopedEnvironmentEntry&) = delete;

 private:
  char** saved_ = nullptr;
  char** swapped_ = nullptr;
};

// How many loads of our own pages run now (on the user-interface thread):
// a web process WebKit starts meanwhile is theirs.
int own_pages_loads = 0;

// The pages' script engine marks its heap with a thread for each processor
// of the machine, not of the process: on two cores of fifteen, seven
// threads took turns over a heap of a few megabytes at every collection.
// Read when the process starts, like the allocator's settings.
const char* pages_markers_entry() {
  static const std::string entry = "JSC_numberOfGCMarkers=" + std::to_string(usable_processors());
  return entry.c_str();
}

class OwnPagesProcessEnvironment {
 public:
  OwnPagesProcessEnvironment() : tunables_(kPagesAllocatorTunables), markers_(pages_markers_entry()) {
    ++own_pages_loads;
  }
  ~OwnPagesProcessEnvironment() { --own_pages_loads; }
  OwnPagesProcessEnvironment(const OwnPagesProcessEnvironment&) = delete;
  OwnPagesProcessEnvironment& operator=(const OwnPagesProcessEnvironment&) = delete;

 private:
  ScopedEnvironmentEntry tunables_;
  ScopedEnvironmentEntry markers_;
};

GdkRGBA web_rgba(std::uint32_t rgb) {
  return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// Brings `window` to the front with the focus, stamped with the X server's
// time of now. The program itself has usually had no input (a flow opened
// the window, not a click on it), so GTK's own stamp is 0: a window manager
// that prevents focus stealing (openbox) then maps the window under the
// focused one and refuses the activation, and a window the user is meant
// to see next stays behind the dashboard.
void present_in_front(GtkWidget* window) {
  gtk_widget_realize(window);
  guint32 now = GDK_CURRENT_TIME;
  if (GdkWindow* gdk = gtk_widget_get_window(window); gdk && GDK_IS_X11_WINDOW(gdk)) {
    now = gdk_x11_get_server_time(gdk);
    gdk_x11_window_set_user_time(gdk, now);
  }
  gtk_window_present_with_time(GTK_WINDOW(window), now);
}

}  // namespace

void with_own_pages_process_environment(const std::function<void()>& load) {
  OwnPagesProcessEnvironment environment;
  load();
}

bool own_pages_process_starting() { return own_pages_loads > 0; }

void WebKitShell::Impl::send_window_event(const std::string& label, WindowEventKind kind,
                                          std::shared_ptr<CloseRequest> close) {
  if (stopping) return;
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex);
    handler = window_handler;
  }
  if (handler) handler(WindowEvent{label, kind, std::move(close)});
}

Result<void> WebKitShell::Impl::create_on_ui(const WindowSpec& spec) {
  if (windows.contains(spec.label)) return fail(fmt::format("a window labelled {} already exists", spec.label));
  std::optional<OwnPagesProcessEnvironment> own_pages_environment;
  if (!spec.external_url) own_pages_environment.emplace();
  auto w = std::make_unique<WebWindow>();
  w->shell = this;
  w->label = spec.label;

  // Sizes arrive as finite positive logical pixels: GTK's own unit.
  if (!(spec.width >= 1 && spec.height >= 1 && spec.width < 1e6 && spec.height < 1e6))
    return fail(fmt::format("invalid window size {}x{}", spec.width, spec.height));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(spec.width)),
                              static_cast<int>(std::lround(spec.height)));
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus && spec.focusable);
  if (spec.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window));
  const int width = static_cast<int>(std::lround(spec.width));
  const int height = static_cast<int>(std::lround(spec.height));
  if (!spec.resizable) gtk_widget_set_size_request(window, width, height);
  if (spec.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(spec.min_size->width));
    geometry.min_height = static_cast<int>(std::lround(spec.min_size->height));
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (spec.transparent) {
    // A see-through window needs the screen's RGBA visual; without a
    // compositor the desktop shows black there, as every toolkit does.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                       cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                       cairo_set_source_rgba(cr, 0, 0, 0, 0);
                       cairo_paint(cr);
                       cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                       return FALSE;
                     }),
                     nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (spec.command_bridge) {
    const std::string script = host_script(spec.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kWebMessageHandler, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ql", G_CALLBACK(&Impl::on_script_message), w.get());
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The pages are still documents that change a few times a second (a
  // meter, a clock): drawn on the processor they cost a fraction of what
  // a compositor costs, which redraws the whole window through OpenGL for
  // each change, and without a graphics card through a software OpenGL.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The program's own pages are one trusted origin: they share one web
  // process (each process maps the whole engine, tens of megabytes), while
  // an outside page always gets a process of its own. A related view keeps
  // the content manager and settings given here: each window still has
  // its own scripts and message handler.
  // (A related view takes its web context from the view it joins.)
  WebKitWebView* related = spec.external_url ? nullptr : own_pages_view();
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, "settings", settings, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else {
    // Until the page paints, the window and the view show the page's own
    // background, not the toolkit's grey.
    const GdkRGBA page = web_rgba(spec.background);
    webkit_web_view_set_background_color(view, &page);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", spec.background & 0xffffff);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  w->transparent = spec.transparent;
  w->own_page = !spec.external_url;
  w->page_name = spec.page_name;
  w->focus_on_first_show = spec.focus && spec.focusable;
  w->waits_for_page = spec.shown_when_page_drawn && !spec.transparent;
  w->navigation_policy = spec.navigation_policy;
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), w.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(&Impl::on_load_failed), w.get());
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&Impl::on_load_failed_with_tls_errors), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), w.get());
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(&Impl::on_loading_changed), w.get());
  g_signal_connect(view, "show-notification", G_CALLBACK(&Impl::on_show_notification), w.get());
  // Without a compositor the toolkit's tooltip windows show as black
  // boxes (the pages draw their own tooltips where it matters).
  g_signal_connect(view, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     if (web_screen_composited(widget)) return FALSE;
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
  // The button held down on the page, for a drag the page then asks for.
  // Runs before the view's own handler, which keeps the event.
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                     if (e->type == GDK_BUTTON_PRESS) {
                       WebWindow::Press press;
                       press.button = e->button;
                       press.x_root = e->x_root;
                       press.y_root = e->y_root;
                       press.time = e->time;
                       static_cast<WebWindow*>(d)->press = press;
                     }
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(view, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer d) -> gboolean {
                     static_cast<WebWindow*>(d)->press.reset();
                     return FALSE;
                   }),
                   w.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     static_cast<WebWindow*>(d)->shell->on_key_typed();
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* win = static_cast<WebWindow*>(d);
                     win->shell->send_window_event(win->label, WindowEventKind::Focused);
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* win = static_cast<WebWindow*>(d);
                     win->shell->send_window_event(win->label, WindowEventKind::Unfocused);
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), w.get());
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* win = static_cast<WebWindow*>(d);
                     win->shell->trace_input(*win, "mapped");
                     frame_changed(*win);
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(window, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     static_cast<WebWindow*>(d)->shell->scene_changed();
                     return FALSE;
                   }),
                   w.get());
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) -> gboolean {
                     auto* win = static_cast<WebWindow*>(d);
                     win->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     win->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     win->shell->scene_changed();
                     return FALSE;
                   }),
                   w.get());

  w->window = window;
  w->view = view;
  gtk_widget_show(GTK_WIDGET(view));
  const std::string uri = spec.external_url ? *spec.external_url : fmt::format("{}/{}", kWebAppOrigin, spec.page);
  w->page_uri = uri;
  webkit_web_view_load_uri(view, uri.c_str());
  WebWindow& created = *w;
  {
    std::lock_guard lock(mutex);
    labels.insert(spec.label);
  }
  windows.emplace(spec.label, std::move(w));
  scene_changed();
  if (spec.visible) request_show(created);
  return {};
}

bool WebKitShell::Impl::page_may_show(const WebWindow& w) const {
  return w.transparent || (w.page_loaded && (!w.waits_for_page || w.page_drawn));
}

void WebKitShell::Impl::request_show(WebWindow& w) {
  scene_changed();
  // A first showing that brings the window in front is asked for now, even
  // when the window waits for its page.
  if (!w.show_pending && !w.shown_once && w.focus_on_first_show) ask_front(w);
  if (page_may_show(w)) {
    if (w.show_pending) {
      finish_show(w);
    } else {
      show_now(w, false);
    }
    return;
  }
  if (w.show_pending) return;
  w.show_pending = true;
  struct Timer {
    Impl* impl;
    std::string label;
  };
  w.show_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT,
      static_cast<guint>((w.waits_for_page ? options.page_drawn_wait : options.first_paint_wait).count()),
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        if (auto it = t->impl->windows.find(t->label); it != t->impl->windows.end()) {
          it->second->show_timer = 0;
          t->impl->finish_show(*it->second);
        }
        return G_SOURCE_REMOVE;
      },
      new Timer{this, w.label}, [](gpointer data) { delete static_cast<Timer*>(data); });
}

void WebKitShell::Impl::show_now(WebWindow& w, bool focus) {
  const bool first = !std::exchange(w.shown_once, true);
  if (focus || (first && w.focus_on_first_show)) {
    present_as_asked(w);
  } else {
    gtk_widget_show(w.window);
  }
}

void WebKitShell::Impl::ask_front(WebWindow& w) { w.front_ask = ++front_asks; }

void WebKitShell::Impl::present_as_asked(WebWindow& w) {
  // A window held for its page comes up seconds after it was asked for on
  // a busy machine: the dashboard opened at a first start, for one, after
  // the setup window that was opened later. It must not take the front
  // from a window the program brought there since.
  WebWindow* later = nullptr;
  for (auto& [label, other] : windows) {
    if (other.get() == &w || other->closing || other->minimized || other->front_ask <= w.front_ask) continue;
    if (!gtk_widget_get_visible(other->window)) continue;
    if (!later || other->front_ask > later->front_ask) later = other.get();
  }
  if (!later) {
    present_in_front(w.window);
    return;
  }
  // The window manager takes the map and then the activation in this
  // order: whether it puts a new window on top or under the focused one,
  // the later window ends in front with the focus.
  gtk_widget_show(w.window);
  present_in_front(later->window);
}

void WebKitShell::Impl::on_page_drawn(WebWindow& w) {
  w.page_drawn = true;
  if (w.show_pending && page_may_show(w)) finish_show(w);
}

void WebKitShell::Impl::finish_show(WebWindow& w) {
  if (!w.show_pending) return;
  cancel_show(w);
  show_now(w, std::exchange(w.focus_pending, false));
}

void WebKitShell::Impl::cancel_show(WebWindow& w) {
  if (w.show_pending) scene_changed();
  w.show_pending = false;
  if (w.show_timer) g_source_remove(std::exchange(w.show_timer, 0));
}

void WebKitShell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    w->listening.clear();
    w->shell->refresh_listened();
    w->shell->on_load_started(*w);
  }
  if (event == WEBKIT_LOAD_COMMITTED) w->shell->on_load_answered(*w);
  if (event != WEBKIT_LOAD_FINISHED) return;
  QL_INFO("[Window]", "The page of '{}' has loaded", w->label);
  w->page_loaded = true;
  if (w->shell->page_may_show(*w)) w->shell->finish_show(*w);
  // The page draws its first frames after it loaded.
  w->settle_snapshots = 3;
  w->shell->schedule_reshape(*w, std::chrono::milliseconds(400));
}

gboolean WebKitShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WebWindow*>(data);
  Impl* self = w->shell;
  if (w->closing) return FALSE;
  auto request = std::make_shared<CloseRequest>();
  const std::string label = w->label;
  self->send_window_event(label, WindowEventKind::CloseRequested, request);
  if (request->prevented) return TRUE;
  auto it = self->windows.find(label);
  if (it != self->windows.end() && it->second->listening.contains(kPageCloseRequestedEvent)) {
    self->ask_page_to_close(*it->second);
    return TRUE;
  }
  self->destroy_window(label);
  return TRUE;
}

void WebKitShell::Impl::ask_page_to_close(WebWindow& w) {
  run_script_on(w, fmt::format("window.__QL_BRIDGE__ && window.__QL_BRIDGE__.event({}, null);",
                               nlohmann::json(std::string(kPageCloseRequestedEvent)).dump()));
  if (w.close_timer) return;
  auto* ticket = new std::pair<Impl*, std::string>(this, w.label);
  w.close_timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kPageCloseGrace.count()),
      [](gpointer data) -> gboolean {
        auto [impl, label] = *static_cast<std::pair<Impl*, std::string>*>(data);
        if (auto it = impl->windows.find(label); it != impl->windows.end()) {
          it->second->close_timer = 0;
          // The page did not close it: the user asked for it to go.
          impl->destroy_window(label);
        }
        return G_SOURCE_REMOVE;
      },
      ticket, [](gpointer data) { delete static_cast<std::pair<Impl*, std::string>*>(data); });
}

WebKitWebView* WebKitShell::Impl::own_pages_view() const {
  for (const auto& [label, w] : windows)
    if (w->own_page && !w->closing && w->view) return w->view;
  return nullptr;
}

void WebKitShell::Impl::destroy_window(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end()) return;
  std::unique_ptr<WebWindow> w = std::move(it->second);
  windows.erase(it);
  scene_changed();
  refresh_listened();
  {
    std::lock_guard lock(mutex);
    labels.erase(label);
  }
  w->closing = true;
  cancel_show(*w);
  if (w->close_timer) g_source_remove(std::exchange(w->close_timer, 0));
  cancel_page_reload(*w);
  on_load_answered(*w);
  gtk_widget_destroy(w->window);
  send_window_event(label, WindowEventKind::Destroyed);
}

Result<void> WebKitShell::create_window(const WindowSpec& spec) {
  auto slot = std::make_shared<Result<void>>();
  auto impl = impl_;
  QL_TRY(impl_->run_on_ui([impl, slot, spec] { *slot = impl->create_on_ui(spec); }));
  return *slot;
}

bool WebKitShell::has_window(const std::string& label) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->labels.contains(label);
}

Result<void> WebKitShell::show(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    w.shell->request_show(w);
    return {};
  });
}

Result<void> WebKitShell::hide(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    w.shell->cancel_show(w);
    w.focus_pending = false;
    gtk_widget_hide(w.window);
    w.shell->scene_changed();
    return {};
  });
}

Result<void> WebKitShell::destroy(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    // `w` goes with the window: only the copied label is used afterwards.
    const std::string closing = w.label;
    w.shell->destroy_window(closing);
    return {};
  });
}

Result<void> WebKitShell::set_focus(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    // Presenting maps the window: one still waiting for its page is
    // presented when it shows.
    w.shell->ask_front(w);
    if (w.show_pending) {
      w.focus_pending = true;
    } else {
      w.shown_once = true;
      present_in_front(w.window);
    }
    return {};
  });
}

Result<bool> WebKitShell::is_visible(const std::string& label) const {
  return impl_->with_window<bool>(
      label, [](WebWindow& w) -> Result<bool> { return w.show_pending || gtk_widget_get_visible(w.window) != 0; });
}

Result<void> WebKitShell::minimize(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(w.window));
    return {};
  });
}

Result<void> WebKitShell::unminimize(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return {};
  });
}

Result<bool> WebKitShell::is_minimized(const std::string& label) const {
  return impl_->with_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.minimized; });
}

Result<void> WebKitShell::maximize(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    gtk_window_maximize(GTK_WINDOW(w.window));
    return {};
  });
}

Result<bool> WebKitShell::is_maximized(const std::string& label) const {
  return impl_->with_window<bool>(
      label, [](WebWindow& w) -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(w.window)) != 0; });
}

Result<void> WebKitShell::set_fullscreen(const std::string& label, bool fullscreen) {
  return impl_->with_window<void>(label, [fullscreen](WebWindow& w) -> Result<void> {
    if (fullscreen) {
      gtk_window_fullscreen(GTK_WINDOW(w.window));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(w.window));
    }
    return {};
  });
}

Result<bool> WebKitShell::is_fullscreen(const std::string& label) const {
  return impl_->with_window<bool>(label, [](WebWindow& w) -> Result<bool> { return w.fullscreen; });
}

Result<void> WebKitShell::set_resizable(const std::string& label, bool resizable) {
  return impl_->with_window<void>(label, [resizable](WebWindow& w) -> Result<void> {
    auto* window = GTK_WINDOW(w.window);
    // A fixed-size window holds its size as a request; a resizable one may
    // be made smaller than it again.
    if (resizable) {
      gtk_widget_set_size_request(w.window, -1, -1);
    } else {
      const PhysicalSize s = web_app_size(w);
      gtk_widget_set_size_request(w.window, s.width, s.height);
    }
    gtk_window_set_resizable(window, resizable);
    return {};
  });
}

Result<void> WebKitShell::set_focusable(const std::string& label, bool focusable) {
  return impl_->with_window<void>(label, [focusable](WebWindow& w) -> Result<void> {
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), focusable);
    if (!focusable) gtk_window_set_focus_on_map(GTK_WINDOW(w.window), FALSE);
    return {};
  });
}

Result<void> WebKitShell::set_content_protected(const std::string& label, bool) {
  // X11 lets every client read any window's pixels: there is nothing to
  // switch. The window must exist all the same.
  return impl_->with_window<void>(label, [](WebWindow&) -> Result<void> { return {}; });
}

Result<std::uint64_t> WebKitShell::native_window(const std::string& label) const {
  return impl_->with_window<std::uint64_t>(label, [](WebWindow& w) -> Result<std::uint64_t> {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::uint64_t{0};
    return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
  });
}

}  // namespace ql::platform
