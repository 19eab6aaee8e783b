#pragma once
// The desktop host: GTK 3 windows, each showing one WebKitGTK web view of
// the front end, behind the platform's Shell interface.
//
// GTK runs on one user-interface thread that the shell starts and owns;
// every operation from another thread is carried over to it and waited for
// (with a bound). All web views share one web context, so every window sees
// the same local storage. A window's page comes from the "app" scheme
// (app://localhost/index.html) and recording media from the "asset" scheme;
// both are registered secure and CORS-enabled, and their answers come from
// the handlers in the options. Before any page script runs, each page gets
// `window.__QL_HOST__` = {label, version, identifier, settingsPages}, and
// {media: {origin, token}} when the options name a media route (see
// media_origin). The page calls the
// script message handler "ql" with {kind: "invoke", cmd, args} and receives
// {ok, value} or {ok: false, error} as the reply of its postMessage
// promise; {kind: "emit", event, payload} goes to the page-emit handler;
// {kind: "window", op: "start_dragging"} lets the user move the page's own
// window with the button held down on it (through the window manager's
// _NET_WM_MOVERESIZE, never its Alt+drag); every other {kind: "window", op,
// ...} is one of page_window_operation's (show, hide, destroy, position,
// monitor, exit, restart, set_position in logical pixels), answered
// {ok, value}; each only where window_access allows.
// Core events reach a page through `window.__QL_BRIDGE__.event` when the
// page listens to them: it sends {kind: "listen", event} before its first
// listener of a name and {kind: "unlisten", event} after its last; a page
// that loads again starts with none.
// Navigation away from the app origin is not loaded in the window: web and
// mail links go to the opener handler. The web view's own context menu
// (back, forward, reload, ...) is never shown: text fields and selected
// text keep the editing items only. Windows carry the program's identity:
// the program class is the identifier (the desktop entry's
// StartupWMClass) and every window the built-in icon.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "platform/shell.hpp"
#include "platform/web_scheme.hpp"

// GTK's own declaration, repeated so that this header needs none of GTK's.
typedef struct _GtkWindow GtkWindow;

namespace ql::platform {

// Runs work on the user-interface thread and waits for it (bounded by the
// time-out, or the shell's own bound when none is given). Stays safe to call
// once the shell is gone: it then fails.
using UiRunner = std::function<Result<void>(std::function<void()>, std::optional<std::chrono::milliseconds>)>;
// The toplevel of the window with a label, for a dialog to be transient
// for; null when there is no such window (or it is closing, or the shell is
// gone). User-interface thread only.
using UiWindowFinder = std::function<GtkWindow*(const std::string& label)>;

// The origin of every page the shell loads.
inline constexpr std::string_view kWebKitPageOrigin = "app://localhost";

struct WebKitShellOptions {
  std::string version;
  std::string identifier;
  // Where the shared web context keeps local storage and its cache; empty:
  // WebKit's defaults below the XDG folders.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  SchemeHandler app_scheme;
  SchemeHandler asset_scheme;
  // Where the pages' <audio> and <video> load recording media: the media
  // engine plays no address of a custom scheme, so the program serves the
  // media on a loopback HTTP server whose origin ("http://127.0.0.1:<port>")
  // and per-run token the pages receive here. Empty: pages get none.
  std::string media_origin;
  std::string media_token;
  // The desktop opens its settings pages (the pages' host record says so as
  // "settingsPages"): views offer a "Settings" button only then.
  bool settings_pages = false;
  // A link the user followed off the app origin ("https:", "mailto:", ...).
  std::function<void(const std::string& url)> open_external;
  // Shows a page's desktop notification (title, body); called on the
  // user-interface thread, so it must not wait for the desktop. Unset:
  // WebKit shows it itself.
  std::function<void(const std::string& title, const std::string& body)> show_notification;
  // What a page's {kind: "emit"} becomes.
  std::function<void(const std::string& name, const nlohmann::ordered_json& payload)> page_emit;
  // Bound on one command call; past it the page gets an error.
  std::chrono::milliseconds invoke_timeout{60'000};
  // When set, the bound for the named command instead (a command whose own
  // limit is longer than the ordinary one).
  std::function<std::chrono::milliseconds(std::string_view command)> reply_limit;
  // Bound on waiting for the user-interface thread.
  std::chrono::milliseconds ui_timeout{10'000};
  // Whether a page may do `function` ("window:start-dragging",
  // "window:set-position") to its own window labelled `label`; the error
  // is the page's reply. Unset: no page may.
  std::function<Result<void>(std::string_view label, std::string_view function)> window_access;
  // An opaque window is shown once its page has loaded (so the toolkit's
  // own grey is never seen), or after this long at the latest.
  std::chrono::milliseconds first_paint_wait{1'500};
  // The same bound for a window that waits for its page to say it has
  // drawn (WindowSpec::shown_when_page_drawn): its page also has to start
  // and ask the core where to open, which takes longer on a busy machine.
  std::chrono::milliseconds page_drawn_wait{4'000};
  // The program's icon as PNG images of several sizes, for every window.
  std::vector<std::string> icon_pngs;
  // The folder of the web-process extension that the process of the
  // program's own pages loads (it gives the memory the pages free back to
  // the system); an outside page's process never loads it. Empty: none.
  std::filesystem::path pages_extension_dir;
};

// Where the pages' web-process extension is for the program at `program`:
// "web-extensions" beside it (a build), or the installed
// "../lib/quillory-recorder/web-extensions"; empty when neither exists.
std::filesystem::path pages_extension_dir_for(const std::filesystem::path& program);

class WebKitShell final : public Shell {
 public:
  // Starts the user-interface thread and GTK on the display of the
  // environment. Fails with a clear text when no display can be opened.
  static Result<std::unique_ptr<WebKitShell>> start(Runtime& runtime, WebKitShellOptions options);
  ~WebKitShell() override;
  WebKitShell(const WebKitShell&) = delete;
  WebKitShell& operator=(const WebKitShell&) = delete;

  Result<void> create_window(const WindowSpec& spec) override;

  bool has_window(const std::string& label) const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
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
  // X servers that name no primary output (Xvfb) answer their first monitor.
  Result<std::optional<Monitor>> primary_monitor(const std::string& label) const override;
  Result<std::vector<Monitor>> available_monitors(const std::string& label) const override;
  Result<PhysicalPosition> cursor_position() const override;
  PointerScene pointer_scene(const std::vector<std::string>& labels) const override;
  void post(std::function<void()> fn) override;
  // Sleeps while the pointer and the windows rest (see Shell).
  bool post_pointer_ticks(std::chrono::milliseconds period, std::function<void()> fn) override;
  Result<void> set_resizable(const std::string& label, bool resizable) override;
  Result<void> set_focusable(const std::string& label, bool focusable) override;
  Result<void> set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Result<void> set_pointer_area(const std::string& label, std::optional<LogicalRect> area) override;
  // A no-op that succeeds on X11 (see Shell).
  Result<void> set_content_protected(const std::string& label, bool protect) override;
  Result<void> start_dragging(const std::string& label) override;
  void emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) override;
  Result<bool> page_listens(const std::string& label, const std::string& name) const override;
  void reshape_to_page(const std::string& label) override;
  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void exit(int code) override;
  void restart() override;

  // Called after exit() or restart(); the program ends its loop there.
  void set_exit_hook(std::function<void(int code)> hook);
  void set_restart_hook(std::function<void()> hook);

  // Runs `fn` on the user-interface thread and waits for it (inline when
  // called there). Fails when the thread does not get to it within
  // `timeout` (the options' ui_timeout when not given; a dialog waits for
  // its user). For the other GTK facilities (tray, dialogs).
  Result<void> run_on_ui(std::function<void()> fn,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
  // run_on_ui for facilities that may outlive the shell (tray, dialogs).
  UiRunner ui_runner() const;
  // The windows' toplevels by label, for the dialogs; safe to keep past
  // the shell (it then finds none).
  UiWindowFinder ui_window_finder() const;
  // Runs a page script in the window (no result).
  Result<void> run_script(const std::string& label, const std::string& script);
  // The X11 window id of the window's toplevel, 0 on other displays.
  Result<std::uint64_t> native_window(const std::string& label) const;

  struct Impl;

 private:
  explicit WebKitShell(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace ql::platform
