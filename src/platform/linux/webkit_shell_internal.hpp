#pragma once
// The pieces of the WebKit shell (webkit_shell.hpp) that its files share:
// a window's state, the shell's state and its operations on the
// user-interface thread. Private to src/platform/linux; nothing here is
// safe off the user-interface thread unless it says so.
//
//   webkit_shell.cpp           the thread, GTK's start and stop, the handlers
//   webkit_shell_windows.cpp   making, showing, closing windows; window state
//   webkit_shell_geometry.cpp  frames, sizes, positions, monitors, dragging
//   webkit_shell_pointer.cpp   the pointer's position and the pointer ticks
//   webkit_shell_shape.cpp     the shape of a see-through window
//   webkit_shell_schemes.cpp   the "app" and "asset" schemes, navigation
//   webkit_shell_messages.cpp  the pages' script messages and core events
//   webkit_shell_popups.cpp    notifications and context menus
//   webkit_shell_page_texts.cpp  the pages' texts written out for tests
//   webkit_shell_load_failure.cpp  the page shown when a window's page cannot load

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/oneshot.hpp"
#include "platform/linux/webkit_shell.hpp"
#include "platform/page_window.hpp"

namespace ql::platform {

inline constexpr const char* kWebAppOrigin = kWebKitPageOrigin.data();

// Runs `load` (which may start a web process: WebKit starts one when a
// page loads and its view has none) with the environment the process of
// our own pages starts with, its allocator's settings
// (webkit_shell_windows.cpp).
void with_own_pages_process_environment(const std::function<void()>& load);
// Whether a web process WebKit starts now is our own pages' (it starts
// inside with_own_pages_process_environment or a window made for them).
bool own_pages_process_starting();
// When WebKit releases the memory of the context's web processes: past
// which share of which limit it drops its caches, and past which its
// compiled code too, looked at how often; it never ends a process. The
// caller frees the settings (webkit_memory_pressure_settings_free).
WebKitMemoryPressureSettings* pages_memory_pressure_settings();
// The script message handler a page posts to ("ql").
inline constexpr const char* kWebMessageHandler = "ql";

struct WebWindow {
  WebKitShell::Impl* shell = nullptr;
  std::string label;
  // The window's own navigation rule (WindowSpec::navigation_policy).
  std::function<bool(const std::string&)> navigation_policy;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The window shows one of the program's own pages (not an outside one):
  // those share one web process.
  bool own_page = false;
  // WindowSpec::page_name.
  std::string page_name;
  bool transparent = false;
  bool minimized = false;
  bool fullscreen = false;
  bool closing = false;
  // An opaque window asked to show before its page loaded waits for it
  // (bounded by the first-paint wait); a focus asked meanwhile follows.
  bool page_loaded = false;
  // A window that waits for its page's word (WindowSpec::shown_when_page_drawn)
  // is held past its load until the page has said it drew.
  bool waits_for_page = false;
  bool page_drawn = false;
  bool show_pending = false;
  bool focus_pending = false;
  // A window made to take the focus when shown (WindowSpec::focus) is
  // brought in front with it the first time it shows, whoever shows it: the
  // page that shows its own window once it has drawn asks for no focus.
  bool focus_on_first_show = false;
  bool shown_once = false;
  // When the window was last asked to come in front with the focus (a
  // count of such asks, Impl::front_asks; 0: never). A show held for its
  // page keeps the count of its ask, so that it does not cover a window
  // asked for after it.
  std::uint64_t front_ask = 0;
  // Armed while a load has not begun to arrive; when it fires the load is
  // stopped and the failure page says the host did not answer.
  guint load_answer_timer = 0;
  bool load_timed_out = false;
  // When the page's web process last ended by itself (crash, memory limit)
  // and how often in a row: a page that keeps taking its process down is
  // not loaded again and again.
  std::chrono::steady_clock::time_point last_page_crash{};
  int page_crashes = 0;
  guint reload_timer = 0;
  // The address the window was made with: what it loads again when the
  // engine dropped its first load and left it with no page at all.
  std::string page_uri;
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
  // The input shape the program asked for (set_pointer_area,
  // set_ignore_cursor_events). While the shell's own small sign stands in
  // for a page that keeps crashing, the shape is held and the window takes
  // the pointer wherever the sign paints; it is given back when the sign's
  // Reload brings the program's page back.
  struct InputShape {
    enum class Kind { Whole, Empty, Area } kind = Kind::Whole;
    cairo_rectangle_int_t area{0, 0, 0, 0};
  };
  InputShape input_shape;
  bool shell_sign_shown = false;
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

// ---- geometry (webkit_shell_geometry.cpp) ----

int web_scale(const WebWindow& w);
// The size GTK has for the window (application pixels), or the one asked
// for that the display has not applied yet.
PhysicalSize web_app_size(const WebWindow& w);
// The frame the window manager draws around the window: the outer
// rectangle, application pixels. An unmapped window has none yet.
GdkRectangle web_frame(WebWindow& w);

// ---- a page that cannot load (webkit_shell_load_failure.cpp) ----

// The shell's page for a window whose page (WindowSpec::page_name) could not
// be loaded from `host`.
std::string web_load_failure_page(const std::string& page_name, const std::string& host, const std::string& reason);
// A page of the shell's own: a heading, what happened, what the user can
// do, and a Close link.
std::string web_shell_page(const std::string& heading, const std::string& what, const std::string& advice);
// The shell's sign for a window too small for that page (the floating bar,
// the dictation bar, a prompt): a few words centred in the window, the
// whole sentence as its tooltip, and a Reload link.
std::string web_shell_sign(const std::string& words, const std::string& sentence);

// ---- the pointer (webkit_shell_pointer.cpp) ----

// Gives the window `shape` as its X input shape now (held or not).
void web_apply_input_shape(WebWindow& w, const WebWindow::InputShape& shape);
// The program's request: applied, unless the shell's sign holds it.
void web_request_input_shape(WebWindow& w, const WebWindow::InputShape& shape);

// ---- shape (webkit_shell_shape.cpp) ----

// A screen draws see-through windows over what lies below them only when
// a compositor runs; otherwise their clear pixels show black.
bool web_screen_composited(GtkWidget* widget);

// How long after a page said it paints another area its see-through
// window's picture is renewed: the page's new picture follows its word by
// a frame or two.
inline constexpr unsigned kRepaintAfterPageMs = 150;

// Keeps a page's pending reply alive until the core answers
// (webkit_shell_messages.cpp).
struct WebPendingReply;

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
  // How many times a window was asked to come in front with the focus.
  std::uint64_t front_asks = 0;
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

  // Any thread.
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_id.load(); }

  // ---- crossing to the user-interface thread (webkit_shell.cpp); any thread ----

  Result<void> run_on_ui(std::function<void()> fn,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;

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

  void post_to_ui(std::function<void()> fn);

  // ---- the shell's life (webkit_shell.cpp) ----

  Result<void> start_ui();
  // Every window's icon: the program's built-in one, at each size given.
  void apply_default_icon();
  // The longest blink GTK allows (a half-period of about twelve days): the
  // caret stays drawn without WebKit redrawing it at the frame rate.
  static constexpr gint kSteadyCaretBlinkTimeMs = G_MAXINT;
  static void set_caret_blink_time(gint ms);
  // The desktop's blink setting, period and time-out, read once; the caret
  // starts steady and blinks after key presses only.
  void start_caret_blink_rule();
  void on_key_typed();
  void stop_ui();

  // ---- the pointer ticks (webkit_shell_pointer.cpp) ----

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

  // Something a pointer tick reads may have changed.
  void scene_changed();
  // The window's frame moved, changed size or was mapped: the kept reading
  // of it goes, and the pointer ticks look again.
  static void frame_changed(WebWindow& w);
  void arm_pointer_ticks(bool sleeping);
  static gboolean on_pointer_tick(gpointer data);
  void start_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn);

  // ---- windows (webkit_shell_windows.cpp) ----

  // Calls the window event handler; any thread.
  void send_window_event(const std::string& label, WindowEventKind kind, std::shared_ptr<CloseRequest> close = {});
  Result<void> create_on_ui(const WindowSpec& spec);
  // Shows the window: at once when it is see-through or its page has
  // loaded (and, for one that waits for its page's word, has said it drew),
  // otherwise once that happens or its wait is over, whichever comes first.
  void request_show(WebWindow& w);
  bool page_may_show(const WebWindow& w) const;
  // The page of a window that waits for its word says it has drawn.
  void on_page_drawn(WebWindow& w);
  // Has a see-through window's view draw its page's picture anew, none of
  // its older pictures kept (user-interface thread only).
  void renew_page_picture(WebWindow& w);
  // Maps the window; in front with the focus when `focus` asks for it, or
  // at its first showing when it was made to take the focus.
  void show_now(WebWindow& w, bool focus);
  // Counts an ask to bring `w` in front with the focus, made now.
  void ask_front(WebWindow& w);
  // Brings `w` in front with the focus, unless a window that is shown was
  // asked to come in front after `w` was (a show held for its page that
  // ends late): `w` is then mapped behind it, and that window is brought
  // in front again, whatever the window manager does with a new window.
  void present_as_asked(WebWindow& w);
  void finish_show(WebWindow& w);
  void cancel_show(WebWindow& w);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  // The page closes its window itself once it has done what closing means
  // to it; a second request while it does so only tells it again.
  void ask_page_to_close(WebWindow& w);
  void destroy_window(const std::string& label);
  // A view of the program's own pages that a new one joins in its web
  // process, or null when none is open (the new view then starts one).
  WebKitWebView* own_pages_view() const;

  // ---- geometry (webkit_shell_geometry.cpp) ----

  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data);
  // Hands the pointer to the window manager, which moves the window until
  // the button is released (_NET_WM_MOVERESIZE; GDK moves it itself where
  // no window manager offers that).
  static Result<void> drag_on_ui(WebWindow& w);
  static Result<void> move_on_ui(WebWindow& w, const WindowPosition& position);
  static Result<void> resize_on_ui(WebWindow& w, const WindowSize& size);

  // ---- the shape of a see-through window (webkit_shell_shape.cpp) ----

  // Takes the window's shape again after `delay` (later requests within the
  // delay are the same one).
  void schedule_reshape(WebWindow& w, std::chrono::milliseconds delay);
  // With a compositor (or for an opaque window) the window keeps its whole
  // area. Without one, its see-through parts would show black: the window
  // takes the shape of what its page paints, from a snapshot of the page on
  // a clear background (the pointer, too, passes through where it paints
  // nothing).
  void reshape(WebWindow& w);
  static void on_page_snapshot(GObject* source, GAsyncResult* result, gpointer data);

  // ---- schemes and navigation (webkit_shell_schemes.cpp) ----

  // Registers "app" and "asset" on the web context, secure and
  // CORS-enabled, answered by the options' handlers.
  void register_schemes();
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);

  // ---- script messages and events (webkit_shell_messages.cpp) ----

  // After a page's listeners changed.
  void refresh_listened();
  // Any thread.
  bool anyone_listens(std::string_view name) const;
  // The page's `window.__QL_HOST__`, set before any of its scripts runs.
  std::string host_script(const std::string& label) const;
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  // Waits on the runtime for the core's answer, then settles the page's
  // call on the user-interface thread.
  void await_reply(std::string cmd, OneShotReceiver<Reply> rx, std::shared_ptr<WebPendingReply> pending);
  void settle(std::shared_ptr<WebPendingReply> pending, const std::string& text);
  // What a page may do to windows and to the program, as the access table
  // allows it for the window's label: "start_dragging" (with the button
  // held down on it) here, everything else as page_window_operation says.
  Result<PageOperation> page_window_operation(WebWindow& w, const std::string& op,
                                              const nlohmann::ordered_json& message);
  void run_script_on(WebWindow& w, const std::string& script);

  // ---- a page that cannot load (webkit_shell_load_failure.cpp) ----

  // A window whose page cannot be loaded (the host cannot be reached, does
  // not answer within 30 s, or offers a certificate that cannot be trusted)
  // shows a page of the shell's own instead, saying which host and why,
  // with a Close link; a load another navigation replaced or a window's
  // rule refused shows nothing.
  void on_load_started(WebWindow& w);
  void on_load_answered(WebWindow& w);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer data);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*,
                                                 GTlsCertificateFlags, gpointer data);
  // True when `uri` is one of the shell's own pages' links: the failure
  // page's Close (the window is asked to close) or the small sign's Reload
  // (the program's page is loaded again, with a fresh count of crashes).
  bool shell_link_followed(WebWindow& w, const std::string& uri);
  // The program's own pages share one web process (their views are related
  // to one another): a crash of it ends every one of them at once. Each is
  // loaded again a moment later; a window whose page ended its process
  // three times within two minutes shows the shell's page saying so, with
  // a Close link, instead, or in a small window the shell's sign with a
  // Reload link. A process the shell ended itself is no crash.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data);
  // WebKit also ends a page's process for reasons it reports to no one (on
  // a busy machine, while the first pages load): the views are then left
  // with no page and no load, and a window waiting for its page would wait
  // for ever. A window whose view stops loading before its page ever
  // loaded, with no address left, counts as a page whose process ended,
  // whoever ended it: there is nothing else it could show.
  static void on_loading_changed(WebKitWebView* view, GParamSpec*, gpointer data);
  void page_stopped(WebWindow& w, const char* why);
  void cancel_page_reload(WebWindow& w);

  // ---- the pages' texts for tests (webkit_shell_page_texts.cpp) ----

  // With the tests' page-text folder named in the environment (a test
  // facility: builds without it record nothing),
  // every window's page text (document.body.innerText, then one marked
  // line per visible text field's value and per box a check asks about)
  // is written to "<label>.txt" in
  // that folder, replaced whole, twice a second while it changes, so that
  // a test reads what a user reads on each page.
  std::string page_text_dir;
  guint page_text_timer = 0;
  std::map<std::string, std::string> page_texts_written;
  void start_page_text_record();
  void record_page_texts();
  // With the same folder set, what each window receives of the pointer and
  // the focus is appended to "<label>.input.txt", one event a line with the
  // wall clock's milliseconds: the toolkit's presses, releases and focus
  // changes and its mapping ("shell"), the page's pointer, click and focus
  // events and the views it shows ("page"), and the input shape the shell
  // gives it. Nothing is traced otherwise.
  void trace_input(const WebWindow& w, const std::string& what);

  // ---- notifications and menus (webkit_shell_popups.cpp) ----

  // Lets the pages of the app origin show desktop notifications.
  void allow_page_notifications();
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer);
};

}  // namespace ql::platform
