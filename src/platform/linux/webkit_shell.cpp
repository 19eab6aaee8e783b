// The shell's user-interface thread: GTK's start and stop on it, the
// crossings to it, and what the shell keeps for every window (the icon, the
// caret's blink). The other webkit_shell_*.cpp files hold the rest (see
// webkit_shell_internal.hpp).

#include "platform/linux/webkit_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>

#include "core/logger.hpp"
#include "platform/linux/engine_allocator_pace.h"
#include "platform/linux/webkit_shell_internal.hpp"

namespace ql::platform {

Result<void> WebKitShell::Impl::run_on_ui(std::function<void()> fn,
                                          std::optional<std::chrono::milliseconds> timeout) const {
  if (on_ui_thread()) {
    fn();
    return {};
  }
  if (stopping) return fail("the window shell has stopped");
  struct Job {
    std::function<void()> fn;
    std::promise<void> done;
  };
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  auto finished = job->done.get_future();
  // An idle source always runs on the thread that iterates GTK's context,
  // never inline on this one.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& j = *static_cast<std::shared_ptr<Job>*>(data);
        j->fn();
        j->done.set_value();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Job>(job), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  if (finished.wait_for(timeout.value_or(options.ui_timeout)) != std::future_status::ready)
    return fail("the window shell did not answer in time");
  return {};
}

void WebKitShell::Impl::post_to_ui(std::function<void()> fn) {
  if (stopping) return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

WebKitMemoryPressureSettings* pages_memory_pressure_settings() {
  // The pages' process needs about 65 MB of its own at a first start.
  // WebKit's default limit is the machine's memory (at most 3 GB), past a
  // third of which it would first release anything: the pages' process
  // grew to twice its first start over a stretch of use and kept it. With
  // 128 MB it drops its caches past 51 MB and its compiled code too past
  // 70 MB, every 30 s while it stays there, and the process stays about a
  // third above its first start (its page state is kept: no process is
  // ended, as no kill threshold is set). Each look reads the process's
  // whole memory map, 30 to 50 ms of the pages' thread: every 10 s, that
  // was a third of a percent of a core, at rest too. Once a minute, the
  // pages' process held 3 to 9 MB more after the same flows, for a
  // twentieth of a percent of a core.
  constexpr guint kLimitMb = 128;
  constexpr double kConservative = 0.4;
  constexpr double kStrict = 0.55;
  constexpr double kPollSeconds = 30;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kLimitMb);
  // The strict share first: WebKit refuses, keeping its default, a
  // conservative share that is not below the strict one in place.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservative);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

Result<void> WebKitShell::Impl::start_ui() {
  // The program class names the windows for the desktop (WM_CLASS), which
  // matches them with the desktop entry's StartupWMClass.
  // GTK's start-up sets the class from the program name: it is set again
  // afterwards.
  if (!options.identifier.empty()) g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return fail(fmt::format("GTK cannot open a display (DISPLAY={}, WAYLAND_DISPLAY={})", display ? display : "unset",
                            wayland ? wayland : "unset"));
  }
  if (!options.identifier.empty()) gdk_set_program_class(options.identifier.c_str());
  ql_pace_engine_allocator();
  apply_default_icon();
  start_caret_blink_rule();
  start_page_text_record();
  // A compositor that starts or stops changes what a see-through window
  // needs: its whole area, or the shape of its page.
  g_signal_connect(gdk_screen_get_default(), "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     for (auto& [label, w] : impl->windows) impl->reshape(*w);
                   }),
                   this);
  WebKitWebsiteDataManager* data = nullptr;
  if (!options.data_dir.empty()) {
    const std::string cache = (options.cache_dir.empty() ? options.data_dir / "cache" : options.cache_dir).string();
    data = webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new(nullptr);
  }
  WebKitMemoryPressureSettings* pressure = pages_memory_pressure_settings();
  context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                            "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  allow_page_notifications();
  register_schemes();
  // WebKit asks for the extensions' folder each time it starts a web
  // process: only our own pages' process gets ours, never an outside
  // page's (an empty folder name loads nothing).
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer self) {
                     const auto& dir = static_cast<Impl*>(self)->options.pages_extension_dir;
                     const bool ours = !dir.empty() && own_pages_process_starting();
                     webkit_web_context_set_web_extensions_directory(c, ours ? dir.c_str() : "");
                   }),
                   this);
  return {};
}

void WebKitShell::Impl::apply_default_icon() {
  GList* icons = nullptr;
  for (const auto& png : options.icon_pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // Closed in any case: a loader finalized unclosed is a GLib warning.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  if (!icons) return;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void WebKitShell::Impl::set_caret_blink_time(gint ms) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean blinking = FALSE;
  gint current = 0;
  g_object_get(settings, "gtk-cursor-blink", &blinking, "gtk-cursor-blink-time", &current, nullptr);
  if (!blinking) g_object_set(settings, "gtk-cursor-blink", TRUE, nullptr);
  if (current != ms) g_object_set(settings, "gtk-cursor-blink-time", ms, nullptr);
}

void WebKitShell::Impl::start_caret_blink_rule() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean blinks = FALSE;
  gint timeout = 10;
  gint period = 1200;
  g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout, nullptr);
  g_object_get(settings, "gtk-cursor-blink-time", &period, nullptr);
  desktop_caret_blinks = blinks;
  desktop_blink_time_ms = period;
  caret_blink_timeout_s = std::max(1, timeout);
  set_caret_blink_time(kSteadyCaretBlinkTimeMs);
}

void WebKitShell::Impl::on_key_typed() {
  if (!desktop_caret_blinks) return;
  set_caret_blink_time(desktop_blink_time_ms);
  if (caret_blink_timer) g_source_remove(caret_blink_timer);
  caret_blink_timer = g_timeout_add_seconds(
      static_cast<guint>(caret_blink_timeout_s),
      [](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->caret_blink_timer = 0;
        set_caret_blink_time(kSteadyCaretBlinkTimeMs);
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebKitShell::Impl::stop_ui() {
  if (caret_blink_timer) g_source_remove(std::exchange(caret_blink_timer, 0));
  if (page_text_timer) g_source_remove(std::exchange(page_text_timer, 0));
  if (pointer_ticks && pointer_ticks->source) g_source_remove(std::exchange(pointer_ticks->source, 0));
  for (auto& [label, w] : windows) {
    w->closing = true;
    cancel_show(*w);
    if (w->shape_timer) g_source_remove(std::exchange(w->shape_timer, 0));
    cancel_page_reload(*w);
    on_load_answered(*w);
    gtk_widget_destroy(w->window);
  }
  windows.clear();
  if (context) g_object_unref(context);
  context = nullptr;
  gtk_main_quit();
}

Result<std::unique_ptr<WebKitShell>> WebKitShell::start(Runtime& runtime, WebKitShellOptions options) {
  auto impl = std::make_shared<Impl>(runtime, std::move(options));
  std::promise<Result<void>> started;
  auto ready = started.get_future();
  impl->ui_done = impl->ui_done_promise.get_future();
  impl->ui_thread = std::thread([impl = impl.get(), &started] {
    impl->ui_id = std::this_thread::get_id();
    // Runtime tasks wait for this thread (run_on_ui); it never waits for them.
    forbid_runtime_waits_on_this_thread();
    auto up = impl->start_ui();
    const bool ok = up.has_value();
    started.set_value(std::move(up));
    if (!ok) return;
    gtk_main();
    impl->ui_done_promise.set_value();
    // WebKit takes this thread for the process's main thread: its clean-up
    // when the thread ends waits for threads that wait for this one. So the
    // thread never ends; it sleeps until the process exits.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  });
  auto up = ready.get();
  if (!up) {
    impl->stopping = true;
    impl->ui_thread.join();
    return fail(up.error().message);
  }
  return std::unique_ptr<WebKitShell>(new WebKitShell(std::move(impl)));
}

WebKitShell::WebKitShell(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
  (void)impl_->run_on_ui([impl = impl_.get(), this] { impl->owner = this; });
}

WebKitShell::~WebKitShell() {
  (void)impl_->run_on_ui([impl = impl_.get()] { impl->owner = nullptr; });
  if (!impl_->stopping.exchange(true)) {
    auto* impl = impl_.get();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->stop_ui();
          return G_SOURCE_REMOVE;
        },
        impl, nullptr);
  }
  // The windows are gone once GTK's loop has returned (see start()).
  if (impl_->ui_done.valid() && impl_->ui_done.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    QL_ERROR("[Window]", "The window shell did not close its windows in time");
  if (impl_->ui_thread.joinable()) impl_->ui_thread.detach();
}

void WebKitShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->command_handler = std::move(handler);
}

void WebKitShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->window_handler = std::move(handler);
}

void WebKitShell::set_exit_hook(std::function<void(int)> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->exit_hook = std::move(hook);
}

void WebKitShell::set_restart_hook(std::function<void()> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->restart_hook = std::move(hook);
}

void WebKitShell::exit(int code) {
  std::function<void(int)> hook;
  {
    std::lock_guard lock(impl_->mutex);
    hook = impl_->exit_hook;
  }
  if (hook) hook(code);
}

void WebKitShell::restart() {
  std::function<void()> hook;
  {
    std::lock_guard lock(impl_->mutex);
    hook = impl_->restart_hook;
  }
  if (hook) hook();
}

void WebKitShell::post(std::function<void()> fn) { impl_->post_to_ui(std::move(fn)); }

Result<void> WebKitShell::run_on_ui(std::function<void()> fn, std::optional<std::chrono::milliseconds> timeout) const {
  return impl_->run_on_ui(std::move(fn), timeout);
}

UiRunner WebKitShell::ui_runner() const {
  return [impl = impl_](std::function<void()> fn, std::optional<std::chrono::milliseconds> timeout) {
    return impl->run_on_ui(std::move(fn), timeout);
  };
}

UiWindowFinder WebKitShell::ui_window_finder() const {
  return [impl = std::weak_ptr<Impl>(impl_)](const std::string& label) -> GtkWindow* {
    auto shell = impl.lock();
    if (!shell || shell->stopping || !shell->on_ui_thread()) return nullptr;
    auto it = shell->windows.find(label);
    if (it == shell->windows.end() || it->second->closing) return nullptr;
    return GTK_WINDOW(it->second->window);
  };
}

std::filesystem::path pages_extension_dir_for(const std::filesystem::path& program) {
  std::error_code ec;
  for (const auto& dir : {program.parent_path() / "web-extensions",
                          program.parent_path().parent_path() / "lib" / "quillory-recorder" / "web-extensions"})
    if (std::filesystem::is_directory(dir, ec)) return dir;
  return {};
}

}  // namespace ql::platform
