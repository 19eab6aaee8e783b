#include "platform/linux/webkit_shell.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/logger.hpp"
#include "json/outside.hpp"
#include "platform/page_window.hpp"

extern char** environ;

namespace ql::platform {

namespace {

constexpr const char* kWebAppOrigin = kWebKitPageOrigin.data();
constexpr const char* kWebMessageHandler = "ql";

// WebKit's allocator keeps a scavenger thread in every web process that
// wakes several times a second to return memory, for as long as anything
// allocates: in our small, long-lived pages that is most of what a page
// costs at rest and a third of what it costs while a recording runs.
// "Malloc=1" has WebKit use the C library's allocator instead, which has
// no such thread. It also turns off the allocator's hardening against
// hostile content (type-segregated heaps, caged array buffers), so only
// the processes of our own pages get it: a window that shows an outside
// page (the sign-in) starts its process without it, and so does every
// program the core starts.
constexpr const char* kPagesAllocator = "Malloc=1";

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

struct WebWindow {
  WebKitShell::Impl* shell = nullptr;
  std::string label;
  // The window's own navigation rule (WindowSpec::navigation_policy).
  std::function<bool(const std::string&)> navigation_policy;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool transparent = false;
  bool minimized = false;
  bool fullscreen = false;
  bool closing = false;
  // An opaque window asked to show before its page loaded waits for it
  // (bounded by the first-paint wait); a focus asked meanwhile follows.
  bool page_loaded = false;
  bool show_pending = false;
  bool focus_pending = false;
  guint show_timer = 0;
  // Armed while the page finishes its own close: the window goes when the
  // page has not closed it by then.
  guint close_timer = 0;
  // Application pixels (GTK's own unit: physical pixels divided by the
  // window's integer scale).
  PhysicalPosition last_position;
  PhysicalSize last_size;
  // A size asked for that the display has not confirmed yet, and the size
  // the window had when it was asked for.
  std::optional<PhysicalSize> pending_size;
  PhysicalSize size_before_pending;
  // The button held down on the page, for a drag the page starts.
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press;
  // The events the page listens to (it says so as it adds its first
  // listener of a name and releases its last); a new page starts with none.
  std::set<std::string, std::less<>> listening;
  // A see-through window on a screen without a compositor takes the shape
  // of what its page paints: a snapshot is taken, and one more is owed when
  // the page changed while it was taken.
  bool snapshot_running = false;
  bool snapshot_owed = false;
  bool shaped = false;
  // Snapshots in a row that found nothing painted: a page that has not drawn
  // yet (a loaded machine, an answer it still waits for) is looked at again.
  int empty_snapshots = 0;
  // Snapshots still to take after a load or a resize: the page lays itself
  // out again over several frames, later on a loaded machine.
  int settle_snapshots = 0;
  guint shape_timer = 0;
  // The frame as the X server last reported it (application pixels), while
  // mapped: reading it takes several round trips to the server (more still
  // without a window manager), and the pointer loop reads it many times a
  // second. Dropped whenever the window is configured, mapped, moved or
  // resized, so a read after any of those asks the server again.
  std::optional<GdkRectangle> frame_extents;
  // What the frame adds around the window itself (title bar, borders), from
  // the same reading as `frame_extents`.
  GdkRectangle frame_margins{0, 0, 0, 0};
};

// Names one page may listen to at once: its own code's, with room to spare.
constexpr std::size_t kWebMaxListenedEvents = 1024;

int web_scale(const WebWindow& w) { return std::max(1, gtk_widget_get_scale_factor(w.window)); }

// Physical pixels as GTK's application pixels.
int web_app_pixels(int physical, int scale) {
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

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

// The size GTK has for the window (application pixels), or the one asked
// for that the display has not applied yet.
PhysicalSize web_app_size(const WebWindow& w) {
  if (w.pending_size) return *w.pending_size;
  PhysicalSize s;
  gtk_window_get_size(GTK_WINDOW(w.window), &s.width, &s.height);
  return s;
}

// The frame the window manager draws around the window: the outer
// rectangle, application pixels. An unmapped window has none yet.
GdkRectangle web_frame(WebWindow& w) {
  GdkRectangle frame{0, 0, 0, 0};
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  const PhysicalSize inner = web_app_size(w);
  if (gdk && gtk_widget_get_mapped(w.window)) {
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
      if (GDK_IS_X11_WINDOW(gdk)) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned int server_width = 0, server_height = 0, border = 0, depth = 0;
        if (XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &server_width, &server_height,
                         &border, &depth)) {
          const int scale = web_scale(w);
          width = static_cast<int>(server_width) / scale;
          height = static_cast<int>(server_height) / scale;
        }
      }
      w.frame_margins = {0, 0, std::max(0, w.frame_extents->width - width),
                         std::max(0, w.frame_extents->height - height)};
    }
    frame = *w.frame_extents;
    // A size asked for but not yet applied keeps the frame's own margins.
    frame.width = inner.width + w.frame_margins.width;
    frame.height = inner.height + w.frame_margins.height;
    return frame;
  }
  w.frame_extents.reset();
  gtk_window_get_position(GTK_WINDOW(w.window), &frame.x, &frame.y);
  frame.width = inner.width;
  frame.height = inner.height;
  return frame;
}

GdkMonitor* web_current_monitor(WebWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(w.window);
  if (!display) return nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(w.window); gdk && gtk_widget_get_mapped(w.window))
    return gdk_display_get_monitor_at_window(display, gdk);
  const GdkRectangle frame = web_frame(w);
  return gdk_display_get_monitor_at_point(display, frame.x + frame.width / 2, frame.y + frame.height / 2);
}

// What the web view's context menu keeps: the editing items.
bool web_is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// Drops every item but the editing ones, and separators left at either end
// or next to each other. Returns whether anything is left to show.
bool web_keep_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  bool last_was_separator = true;  // a separator first is dropped too
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (!web_is_editing_action(webkit_context_menu_item_get_stock_action(item)) || (separator && last_was_separator)) {
      drop.push_back(item);
      continue;
    }
    last_was_separator = separator;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // A separator left last goes too.
  const guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
  return webkit_context_menu_get_n_items(menu) > 0;
}

// A screen draws see-through windows over what lies below them only when
// a compositor runs; otherwise their clear pixels show black.
bool web_screen_composited(GtkWidget* widget) { return gdk_screen_is_composited(gtk_widget_get_screen(widget)); }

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

GdkRGBA web_rgba(std::uint32_t rgb) {
  return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

// Keeps a page's pending reply alive until the core answers.
struct WebPendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  ~WebPendingReply() {
    if (reply) webkit_script_message_reply_unref(reply);
    if (context) g_object_unref(context);
  }
};

std::string web_reply_text(const Reply& reply) { return reply_wire_text(reply); }

std::string web_error_text(std::string_view text) { return nlohmann::json{{"ok", false}, {"error", text}}.dump(); }

bool web_is_app_uri(std::string_view uri) {
  return uri.starts_with(kWebAppOrigin) &&
         (uri.size() == std::string_view(kWebAppOrigin).size() || uri[std::string_view(kWebAppOrigin).size()] == '/');
}

bool web_is_external_link(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// The body of a scheme answer as a stream WebKit reads; ranged slices are
// read into memory (they are bounded), whole files streamed from disk.
GInputStream* web_body_stream(const SchemeResponse& r, gint64& length, std::string& failure) {
  if (!r.file) {
    length = static_cast<gint64>(r.body.size());
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return s;
  }
  std::error_code ec;
  const auto whole = std::filesystem::file_size(r.file->path, ec);
  if (!ec && r.file->offset == 0 && r.file->length == whole) {
    GFile* file = g_file_new_for_path(r.file->path.c_str());
    GError* error = nullptr;
    GFileInputStream* in = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!in) {
      failure = error ? error->message : "cannot read the file";
      if (error) g_error_free(error);
      return nullptr;
    }
    length = static_cast<gint64>(whole);
    return G_INPUT_STREAM(in);
  }
  std::ifstream in(r.file->path, std::ios::binary);
  std::string data(r.file->length, '\0');
  in.seekg(static_cast<std::streamoff>(r.file->offset));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (static_cast<std::uint64_t>(in.gcount()) != r.file->length) {
    failure = fmt::format("cannot read {}", r.file->path.string());
    return nullptr;
  }
  length = static_cast<gint64>(data.size());
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return s;
}

void web_answer_scheme(WebKitURISchemeRequest* request, const SchemeHandler& handler) {
  SchemeRequest r;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) r.method = method;
  if (const char* raw = webkit_uri_scheme_request_get_path(request)) {
    char* decoded = g_uri_unescape_string(raw, nullptr);
    r.path = decoded ? decoded : "";
    g_free(decoded);
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) r.range = range;
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) r.origin = origin;
  }
  SchemeResponse answer;
  if (handler) {
    try {
      answer = handler(r);
    } catch (const std::exception& e) {
      answer = SchemeResponse{500, "text/plain", {}, e.what(), std::nullopt};
    }
  }
  gint64 length = 0;
  std::string failure;
  GInputStream* stream = web_body_stream(answer, length, failure);
  if (!stream) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, failure.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Pages of the app origin may read media and fetch from both schemes.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kWebAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

namespace {
// The pointer watch (below): whether a move of the pointer will be reported
// now, and what runs when one is.
bool pointer_moves_reported();
void on_pointer_moves(std::function<void()> hook);
}  // namespace

struct WebKitShell::Impl : std::enable_shared_from_this<WebKitShell::Impl> {
  Impl(Runtime& rt, WebKitShellOptions o) : runtime(rt), options(std::move(o)) {}

  Runtime& runtime;
  WebKitShellOptions options;
  // The shell whose operations a page's requests call; set once it exists,
  // cleared when it goes (user-interface thread only).
  WebKitShell* owner = nullptr;
  std::thread ui_thread;
  std::promise<void> ui_done_promise;
  std::future<void> ui_done;  // GTK's loop has returned
  std::atomic<std::thread::id> ui_id;
  std::atomic<bool> stopping{false};

  // User-interface thread only.
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>> windows;
  // The text caret blinks only for a while after the last key press, as
  // the desktop's own text fields do (its blink time-out): a caret left
  // blinking in a field nobody types in redraws its window twice a second.
  // A steady caret is a blinking one whose blink never comes: WebKit given
  // "no blink" asks for a new frame on every display refresh while a text
  // field has the focus, so the window is redrawn 60 times a second. A
  // desktop that does not blink gets the same steady caret.
  bool desktop_caret_blinks = false;
  int desktop_blink_time_ms = 1200;
  int caret_blink_timeout_s = 10;
  guint caret_blink_timer = 0;

  mutable std::mutex mutex;  // the fields below
  std::set<std::string> labels;
  CommandHandler command_handler;
  WindowEventHandler window_handler;
  std::function<void(int)> exit_hook;
  std::function<void()> restart_hook;

  // The events some page listens to, for threads that emit: an event no
  // page listens to costs no crossing to this thread.
  mutable std::mutex listened_mutex;
  std::set<std::string, std::less<>> listened;

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_id.load(); }

  // After a page's listeners changed. User-interface thread.
  void refresh_listened() {
    std::set<std::string, std::less<>> all;
    for (const auto& [label, w] : windows) all.insert(w->listening.begin(), w->listening.end());
    std::lock_guard lock(listened_mutex);
    listened.swap(all);
  }

  bool anyone_listens(std::string_view name) const {
    std::lock_guard lock(listened_mutex);
    return listened.contains(name);
  }

  Result<void> run_on_ui(std::function<void()> fn,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) const {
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

  // Runs `fn` on the user-interface thread with the window `label`.
  template <class T, class F>
  Result<T> with_window(const std::string& label, F fn) const {
    auto slot = std::make_shared<std::optional<Result<T>>>();
    auto self = const_cast<Impl*>(this)->shared_from_this();
    QL_TRY(run_on_ui([self, slot, label, fn = std::move(fn)]() mutable {
      auto it = self->windows.find(label);
      if (it == self->windows.end()) {
        *slot = fail(fmt::format("window {} not found", label));
        return;
      }
      *slot = fn(*it->second);
    }));
    return std::move(**slot);
  }

  void post_to_ui(std::function<void()> fn) {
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

  // The pointer loop's ticks (post_pointer_ticks). A tick reads the pointer
  // and the windows and changes only what they changed, so ticks that
  // find nothing new are idle wake-ups of this thread, 25 a second for a
  // pointer that rests. After two such ticks in a row the loop sleeps,
  // when a move of the pointer will be reported; the pointer's moves and
  // every change to a window's place, size, shape or visibility wake it
  // (scene_changed), and it still ticks once a second while it sleeps (a
  // warp of the pointer reports no move).
  struct PointerTicks {
    std::function<void()> fn;
    guint period_ms = 40;
    guint source = 0;
    bool sleeping = false;
    int quiet = 0;
    std::uint64_t serial_seen = 0;
  };
  static constexpr guint kSleepingTickMs = 1000;
  static constexpr int kQuietTicksBeforeSleep = 2;
  std::unique_ptr<PointerTicks> pointer_ticks;  // user-interface thread only
  std::uint64_t scene_serial = 0;               // user-interface thread only

  // Something a pointer tick reads may have changed. User-interface thread.
  void scene_changed() {
    ++scene_serial;
    if (pointer_ticks && pointer_ticks->sleeping) arm_pointer_ticks(false);
  }

  // The window's frame moved, changed size or was mapped: the kept reading
  // of it goes, and the pointer ticks look again.
  static void frame_changed(WebWindow& w) {
    w.frame_extents.reset();
    w.shell->scene_changed();
  }

  void arm_pointer_ticks(bool sleeping) {
    auto& t = *pointer_ticks;
    if (t.source) g_source_remove(std::exchange(t.source, 0));
    t.sleeping = sleeping;
    t.quiet = 0;
    t.source = g_timeout_add_full(G_PRIORITY_DEFAULT, sleeping ? kSleepingTickMs : t.period_ms, &Impl::on_pointer_tick,
                                  this, nullptr);
  }

  static gboolean on_pointer_tick(gpointer data) {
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

  void start_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn) {
    if (pointer_ticks && pointer_ticks->source) g_source_remove(pointer_ticks->source);
    pointer_ticks = std::make_unique<PointerTicks>();
    pointer_ticks->fn = std::move(fn);
    pointer_ticks->period_ms = static_cast<guint>(std::max<std::int64_t>(1, period.count()));
    on_pointer_moves([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->scene_changed();
    });
    arm_pointer_ticks(false);
  }

  void send_window_event(const std::string& label, WindowEventKind kind, std::shared_ptr<CloseRequest> close = {}) {
    if (stopping) return;
    WindowEventHandler handler;
    {
      std::lock_guard lock(mutex);
      handler = window_handler;
    }
    if (handler) handler(WindowEvent{label, kind, std::move(close)});
  }

  // ---- user-interface thread ----

  Result<void> start_ui() {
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
    apply_default_icon();
    start_caret_blink_rule();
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
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The pages may show desktop notifications (a failed start from the
    // bar, whose window is too small to say it), without being asked.
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                       WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(kWebAppOrigin);
                       GList* allowed = g_list_append(nullptr, origin);
                       webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
                       g_list_free(allowed);
                       webkit_security_origin_unref(origin);
                     }),
                     nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "asset"}) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(
        context, "app",
        [](WebKitURISchemeRequest* request, gpointer self) {
          web_answer_scheme(request, static_cast<Impl*>(self)->options.app_scheme);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        context, "asset",
        [](WebKitURISchemeRequest* request, gpointer self) {
          web_answer_scheme(request, static_cast<Impl*>(self)->options.asset_scheme);
        },
        this, nullptr);
    return {};
  }

  // Every window's icon: the program's built-in one, at each size given.
  void apply_default_icon() {
    GList* icons = nullptr;
    for (const auto& png : options.icon_pngs) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader) continue;
      const bool written =
          gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
      // Closed in any case: a loader finalized unclosed is a GLib warning.
      const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
      if (written && closed) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
          icons = g_list_append(icons, g_object_ref(pixbuf));
      }
      g_object_unref(loader);
    }
    if (!icons) return;
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  // The longest blink GTK allows (a half-period of about twelve days): the
  // caret stays drawn without WebKit redrawing it at the frame rate.
  static constexpr gint kSteadyCaretBlinkTimeMs = G_MAXINT;

  static void set_caret_blink_time(gint ms) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean blinking = FALSE;
    gint current = 0;
    g_object_get(settings, "gtk-cursor-blink", &blinking, "gtk-cursor-blink-time", &current, nullptr);
    if (!blinking) g_object_set(settings, "gtk-cursor-blink", TRUE, nullptr);
    if (current != ms) g_object_set(settings, "gtk-cursor-blink-time", ms, nullptr);
  }

  // The desktop's blink setting, period and time-out, read once; the caret
  // starts steady and blinks after key presses only.
  void start_caret_blink_rule() {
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

  void on_key_typed() {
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

  void stop_ui() {
    if (caret_blink_timer) g_source_remove(std::exchange(caret_blink_timer, 0));
    if (pointer_ticks && pointer_ticks->source) g_source_remove(std::exchange(pointer_ticks->source, 0));
    for (auto& [label, w] : windows) {
      w->closing = true;
      cancel_show(*w);
      if (w->shape_timer) g_source_remove(std::exchange(w->shape_timer, 0));
      gtk_widget_destroy(w->window);
    }
    windows.clear();
    if (context) g_object_unref(context);
    context = nullptr;
    gtk_main_quit();
  }

  std::string host_script(const std::string& label) const {
    nlohmann::json host = {{"label", label},
                           {"version", options.version},
                           {"identifier", options.identifier},
                           {"settingsPages", options.settings_pages}};
    if (!options.media_origin.empty())
      host["media"] = {{"origin", options.media_origin}, {"token", options.media_token}};
    return fmt::format("window.__QL_HOST__ = Object.freeze({});", host.dump());
  }

  Result<void> create_on_ui(const WindowSpec& spec) {
    if (windows.contains(spec.label)) return fail(fmt::format("a window labelled {} already exists", spec.label));
    std::optional<ScopedEnvironmentEntry> pages_allocator;
    if (!spec.external_url) pages_allocator.emplace(kPagesAllocator);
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
      g_signal_connect(content, "script-message-with-reply-received::ql", G_CALLBACK(&Impl::on_script_message),
                       w.get());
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
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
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
    w->navigation_policy = spec.navigation_policy;
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
    g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::on_context_menu), w.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w.get());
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
                       frame_changed(*static_cast<WebWindow*>(d));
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

  // Shows the window: at once when it is see-through or its page has
  // loaded, otherwise once the page has loaded or the first-paint wait is
  // over, whichever comes first.
  void request_show(WebWindow& w) {
    scene_changed();
    if (w.transparent || w.page_loaded) {
      gtk_widget_show(w.window);
      return;
    }
    if (w.show_pending) return;
    w.show_pending = true;
    struct Timer {
      Impl* impl;
      std::string label;
    };
    w.show_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(options.first_paint_wait.count()),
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

  void finish_show(WebWindow& w) {
    if (!w.show_pending) return;
    cancel_show(w);
    gtk_widget_show(w.window);
    if (std::exchange(w.focus_pending, false)) gtk_window_present(GTK_WINDOW(w.window));
  }

  void cancel_show(WebWindow& w) {
    if (w.show_pending) scene_changed();
    w.show_pending = false;
    if (w.show_timer) g_source_remove(std::exchange(w.show_timer, 0));
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      w->listening.clear();
      w->shell->refresh_listened();
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    w->page_loaded = true;
    w->shell->finish_show(*w);
    // The page draws its first frames after it loaded.
    w->settle_snapshots = 3;
    w->shell->schedule_reshape(*w, std::chrono::milliseconds(400));
  }

  // ---- the shape of a see-through window ----

  // Takes the window's shape again after `delay` (later requests within the
  // delay are the same one).
  void schedule_reshape(WebWindow& w, std::chrono::milliseconds delay) {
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

  // With a compositor (or for an opaque window) the window keeps its whole
  // area. Without one, its see-through parts would show black: the window
  // takes the shape of what its page paints, from a snapshot of the page on
  // a clear background (the pointer, too, passes through where it paints
  // nothing).
  void reshape(WebWindow& w) {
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

  static void on_page_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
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

  // A page's notification (the web Notification API) goes to the program's
  // own notification service: WebKit's lost one now and then when it came
  // soon after the window opened, as a failed start from the bar does.
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    const auto& show = w->shell->options.show_notification;
    if (!show) return FALSE;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    show(title ? title : "", body ? body : "");
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer) {
    // The web view's own items (back, forward, stop, reload, inspect, ...)
    // would let a user reload a window and lose its state: only text fields
    // and selected text get a menu, with their editing items.
    const bool editing =
        webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit);
    if (!editing) return TRUE;
    return web_keep_editing_items(menu) ? FALSE : TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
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

  // The page closes its window itself once it has done what closing means
  // to it; a second request while it does so only tells it again.
  void ask_page_to_close(WebWindow& w) {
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

  void destroy_window(const std::string& label) {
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
    gtk_widget_destroy(w->window);
    send_window_event(label, WindowEventKind::Destroyed);
  }

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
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
    if (resized) {
      w->settle_snapshots = 3;
      w->shell->schedule_reshape(*w, std::chrono::milliseconds(100));
    }
    w->last_position = p;
    w->last_size = s;
    if (moved) w->shell->send_window_event(w->label, WindowEventKind::Moved);
    if (resized) w->shell->send_window_event(w->label, WindowEventKind::Resized);
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    if (w->navigation_policy) {
      // A window with a rule of its own (the sign-in window) decides every
      // load itself and opens nothing else: a page of another site must not
      // reach the user's browser or a new window through it.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && w->navigation_policy(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && web_is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Nothing but the program's own pages loads in a window; links the
    // user follows open in their default application.
    webkit_policy_decision_ignore(decision);
    if (web_is_external_link(uri) && w->shell->options.open_external) {
      w->shell->options.open_external(uri);
    } else if (!web_is_app_uri(uri)) {
      QL_WARN("[Window]", "Navigation of '{}' away from the app refused", w->label);
    }
    return TRUE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    Impl* self = w->shell;
    const auto answer_now = [&](const std::string& text) {
      JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
    };
    if (!jsc_value_is_string(value)) {
      answer_now(web_error_text("a message must be a JSON text"));
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    // Refused past the nesting bound before anything copies the tree; its
    // members keep the page's order on their way to other pages.
    auto parsed = json::parse_outside_ordered(raw ? raw : "");
    g_free(raw);
    nlohmann::ordered_json message = parsed ? std::move(*parsed) : nlohmann::ordered_json();
    const auto text_member = [&](const char* key) -> std::optional<std::string> {
      auto it = message.is_object() ? message.find(key) : message.end();
      if (it == message.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    const std::string kind = text_member("kind").value_or("");
    if ((kind == "listen" || kind == "unlisten") && text_member("event")) {
      const std::string event = *text_member("event");
      if (kind == "unlisten") {
        w->listening.erase(event);
      } else if (w->listening.size() >= kWebMaxListenedEvents && !w->listening.contains(event)) {
        answer_now(web_error_text("too many events listened to"));
        return TRUE;
      } else {
        w->listening.insert(event);
      }
      self->refresh_listened();
      answer_now(R"({"ok":true,"value":null})");
      return TRUE;
    }
    if (kind == "emit" && text_member("event")) {
      if (self->options.page_emit) {
        auto payload = message.find("payload");
        self->options.page_emit(*text_member("event"),
                                payload == message.end() ? nlohmann::ordered_json() : std::move(*payload));
      }
      answer_now(R"({"ok":true,"value":null})");
      return TRUE;
    }
    if (kind == "window" && text_member("op")) {
      auto done = self->page_window_operation(*w, *text_member("op"), message);
      if (!done) {
        answer_now(web_error_text(done.error().message));
        return TRUE;
      }
      answer_now(nlohmann::json{{"ok", true}, {"value", std::move(done->value)}}.dump());
      if (done->after_reply) self->post_to_ui(std::move(done->after_reply));
      return TRUE;
    }
    if (kind != "invoke" || !text_member("cmd")) {
      answer_now(web_error_text(
          "the message must be {kind: \"invoke\", cmd, args}, {kind: \"emit\", event, payload} or {kind: "
          "\"listen\" | \"unlisten\", event}"));
      return TRUE;
    }
    CommandHandler handler;
    {
      std::lock_guard lock(self->mutex);
      handler = self->command_handler;
    }
    const std::string cmd = *text_member("cmd");
    if (!handler) {
      answer_now(web_error_text("no command handler"));
      return TRUE;
    }
    auto args_member = message.find("args");
    nlohmann::json args = args_member == message.end() || args_member->is_null() ? nlohmann::json::object()
                                                                                 : nlohmann::json(*args_member);
    auto pending = std::make_shared<WebPendingReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto [tx, rx] = make_oneshot<Reply>();
    handler(Invocation{cmd, Payload(std::move(args)), w->label, ReplyHandle(std::move(tx))});
    self->await_reply(cmd, std::move(rx), std::move(pending));
    return TRUE;
  }

  // Waits on the runtime for the core's answer, then settles the page's
  // call on the user-interface thread.
  void await_reply(std::string cmd, OneShotReceiver<Reply> rx, std::shared_ptr<WebPendingReply> pending) {
    // A reply already sent (a body that answered inline) needs no task.
    if (auto ready = rx.try_recv()) {
      settle(std::move(pending), web_reply_text(*ready));
      return;
    }
    auto self = shared_from_this();
    auto wait = [self, cmd = std::move(cmd), rx = std::move(rx), pending]() mutable -> Task<void> {
      auto& clock = self->runtime.clock();
      auto reply = co_await rx.recv(&clock, clock.now() + self->options.invoke_timeout);
      std::string text;
      if (reply) {
        text = web_reply_text(*reply);
      } else {
        text =
            web_error_text(fmt::format("{}: {}", cmd,
                                       reply.error() == RecvError::TimedOut ? "the command did not answer in time"
                                                                            : "the command ended without an answer"));
      }
      // The page's reply object is released on the user-interface thread.
      self->post_to_ui([self, pending = std::move(pending), text = std::move(text)]() mutable {
        self->settle(std::move(pending), text);
      });
    };
    spawn_detached(runtime.executor(), std::move(wait), "webkit-reply");
  }

  void settle(std::shared_ptr<WebPendingReply> pending, const std::string& text) {
    JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  }

  // What a page may do to windows and to the program, as the access table
  // allows it for the window's label: "start_dragging" (with the button
  // held down on it) here, everything else as page_window_operation says.
  Result<PageOperation> page_window_operation(WebWindow& w, const std::string& op,
                                              const nlohmann::ordered_json& message) {
    const PageAccess access = [this](std::string_view label, std::string_view function) -> Result<void> {
      if (!options.window_access) return fail(fmt::format("{} not allowed on window \"{}\"", function, label));
      return options.window_access(label, function);
    };
    if (op == "start_dragging") {
      QL_TRY(access(w.label, "window:start-dragging"));
      QL_TRY(drag_on_ui(w));
      return PageOperation{};
    }
    if (!owner) return fail("the window shell has stopped");
    return platform::page_window_operation(*owner, w.label, op, message, access);
  }

  // Hands the pointer to the window manager, which moves the window until
  // the button is released (_NET_WM_MOVERESIZE; GDK moves it itself where
  // no window manager offers that).
  static Result<void> drag_on_ui(WebWindow& w) {
    if (!w.press) return fail("no mouse button is held down on the window");
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.press->button),
                               static_cast<gint>(std::lround(w.press->x_root)),
                               static_cast<gint>(std::lround(w.press->y_root)), w.press->time);
    // The window manager has the pointer now: its release never reaches us.
    w.press.reset();
    return {};
  }

  static Result<void> move_on_ui(WebWindow& w, const WindowPosition& position) {
    const int scale = web_scale(w);
    const auto p = QL_TRY(to_physical(position, scale));
    gtk_window_move(GTK_WINDOW(w.window), web_app_pixels(p.x, scale), web_app_pixels(p.y, scale));
    frame_changed(w);
    return {};
  }

  static Result<void> resize_on_ui(WebWindow& w, const WindowSize& size) {
    const int scale = web_scale(w);
    const auto physical = QL_TRY(to_physical(size, scale));
    const PhysicalSize s{std::max(1, web_app_pixels(physical.width, scale)),
                         std::max(1, web_app_pixels(physical.height, scale))};
    auto* window = GTK_WINDOW(w.window);
    // A fixed-size window keeps its size request in step.
    if (!gtk_window_get_resizable(window)) gtk_widget_set_size_request(w.window, s.width, s.height);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    if (!w.pending_size) w.size_before_pending = {width, height};
    if (s != PhysicalSize{width, height}) {
      w.pending_size = s;
    } else {
      w.pending_size.reset();
    }
    gtk_window_resize(window, s.width, s.height);
    frame_changed(w);
    return {};
  }

  void run_script_on(WebWindow& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
};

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
    if (w.show_pending) {
      w.focus_pending = true;
    } else {
      gtk_window_present(GTK_WINDOW(w.window));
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

Result<void> WebKitShell::center(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) -> Result<void> {
    GdkMonitor* monitor = web_current_monitor(w);
    if (!monitor) return {};
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    const GdkRectangle frame = web_frame(w);
    gtk_window_move(GTK_WINDOW(w.window), work.x + (work.width - frame.width) / 2,
                    work.y + (work.height - frame.height) / 2);
    w.shell->scene_changed();
    return {};
  });
}

Result<void> WebKitShell::set_position(const std::string& label, WindowPosition position) {
  return impl_->with_window<void>(label, [position](WebWindow& w) { return Impl::move_on_ui(w, position); });
}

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
    if (now.width < geometry.min_width || now.height < geometry.min_height)
      QL_TRY(Impl::resize_on_ui(w, PhysicalSize{std::max(now.width, geometry.min_width) * scale,
                                                std::max(now.height, geometry.min_height) * scale}));
    return {};
  });
}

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
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(web_monitor(monitor));
  });
}

Result<std::optional<Monitor>> WebKitShell::primary_monitor(const std::string& label) const {
  return impl_->with_window<std::optional<Monitor>>(label, [](WebWindow& w) -> Result<std::optional<Monitor>> {
    GdkMonitor* monitor = web_primary_monitor(gtk_widget_get_display(w.window));
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(web_monitor(monitor));
  });
}

Result<std::vector<Monitor>> WebKitShell::available_monitors(const std::string& label) const {
  return impl_->with_window<std::vector<Monitor>>(label, [](WebWindow& w) -> Result<std::vector<Monitor>> {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gtk_widget_get_display(w.window);
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) monitors.push_back(web_monitor(gdk_display_get_monitor(display, i)));
    return monitors;
  });
}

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
      scene->windows.push_back(PointerScene::Window{double(scale),
                                                    PhysicalPosition{frame.x * scale, frame.y * scale},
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

Result<void> WebKitShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return impl_->with_window<void>(label, [ignore](WebWindow& w) -> Result<void> {
    // An empty input shape: the X server hands every pointer event to the
    // window below.
    if (ignore) {
      cairo_region_t* nothing = cairo_region_create();
      gtk_widget_input_shape_combine_region(w.window, nothing);
      cairo_region_destroy(nothing);
    } else {
      gtk_widget_input_shape_combine_region(w.window, nullptr);
    }
    return {};
  });
}

Result<void> WebKitShell::set_content_protected(const std::string& label, bool) {
  // X11 lets every client read any window's pixels: there is nothing to
  // switch. The window must exist all the same.
  return impl_->with_window<void>(label, [](WebWindow&) -> Result<void> { return {}; });
}

Result<void> WebKitShell::start_dragging(const std::string& label) {
  return impl_->with_window<void>(label, [](WebWindow& w) { return Impl::drag_on_ui(w); });
}

void WebKitShell::reshape_to_page(const std::string& label) {
  auto impl = impl_;
  impl_->post_to_ui([impl, label] {
    // What the pointer is over may have changed with the painted area.
    impl->scene_changed();
    if (auto it = impl->windows.find(label); it != impl->windows.end())
      impl->schedule_reshape(*it->second, std::chrono::milliseconds(30));
  });
}

void WebKitShell::emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) {
  if (!impl_->anyone_listens(name)) return;
  const std::string script = fmt::format("window.__QL_BRIDGE__ && window.__QL_BRIDGE__.event({}, {});",
                                         nlohmann::json(name).dump(), payload.dump());
  auto impl = impl_;
  impl_->post_to_ui([impl, name, script] {
    for (auto& [label, w] : impl->windows)
      if (w->listening.contains(name)) impl->run_script_on(*w, script);
  });
}

Result<bool> WebKitShell::page_listens(const std::string& label, const std::string& name) const {
  return impl_->with_window<bool>(label, [&name](WebWindow& w) -> Result<bool> { return w.listening.contains(name); });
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

bool WebKitShell::post_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn) {
  if (impl_->stopping) return false;
  auto impl = impl_;
  impl_->post_to_ui([impl, period, fn = std::move(fn)]() mutable { impl->start_pointer_ticks(period, std::move(fn)); });
  return true;
}

Result<void> WebKitShell::run_on_ui(std::function<void()> fn, std::optional<std::chrono::milliseconds> timeout) const {
  return impl_->run_on_ui(std::move(fn), timeout);
}

UiRunner WebKitShell::ui_runner() const {
  return [impl = impl_](std::function<void()> fn, std::optional<std::chrono::milliseconds> timeout) {
    return impl->run_on_ui(std::move(fn), timeout);
  };
}

Result<void> WebKitShell::run_script(const std::string& label, const std::string& script) {
  auto impl = impl_;
  return impl_->with_window<void>(label, [impl, script](WebWindow& w) -> Result<void> {
    impl->run_script_on(w, script);
    return {};
  });
}

Result<std::uint64_t> WebKitShell::native_window(const std::string& label) const {
  return impl_->with_window<std::uint64_t>(label, [](WebWindow& w) -> Result<std::uint64_t> {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::uint64_t{0};
    return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
  });
}

}  // namespace ql::platform
