#pragma once
// The window shell: native windows addressed by label, window events, the
// front end's command invocations and their replies, exit and restart.
// Linux builds it on GTK and WebKitGTK; tests use SimShell.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/nlohmann.hpp"

#include "core/error.hpp"
#include "core/oneshot.hpp"

namespace ql::platform {

// How a command call is settled on the front end: success carries a JSON
// text, failure a JSON value (written here as its text).
struct Reply {
  bool success = false;
  std::string body;
  bool operator==(const Reply&) const = default;
};

// Settles the front end's pending call at most once. Safe to move across
// threads. Dropping it unsettled leaves that call without a reply.
class ReplyHandle {
 public:
  ReplyHandle() = default;
  explicit ReplyHandle(OneShotSender<Reply> sender) : sender_(std::move(sender)) {}
  void resolve(std::string json_text) { sender_.send(Reply{true, std::move(json_text)}); }
  void reject(const nlohmann::json& value) { sender_.send(Reply{false, value.dump()}); }
  explicit operator bool() const { return static_cast<bool>(sender_); }

 private:
  OneShotSender<Reply> sender_;
};

// The reply as a page receives it: {"ok":true,"value":V} with the reply's
// own JSON text as V (its members in the order the core wrote them; null
// when the text is not JSON), or {"ok":false,"error":T} with the failure's
// text (a failure whose value is not a JSON string gives its JSON text).
std::string reply_wire_text(const Reply& reply);

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<nlohmann::json, Bytes>;

struct Invocation {
  std::string command;
  Payload payload;
  // The label of the window whose web view sent the call; empty when the
  // caller is not a window's web view.
  std::string window_label;
  ReplyHandle reply;
};

using CommandHandler = std::function<void(Invocation)>;

// Window geometry comes in two units. Physical pixels are the screen's own
// pixels; logical pixels are physical pixels divided by the scale factor of
// the monitor the window is on (1 on an ordinary display, 2 on a doubled
// one). A window's outer position and outer size (with any frame the
// window manager draws) and its inner size are read in physical pixels; a
// position or size is set in whichever unit the caller names.
struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
using WindowPosition = std::variant<LogicalPosition, PhysicalPosition>;
using WindowSize = std::variant<LogicalSize, PhysicalSize>;

// A rectangle of the screen in physical pixels.
struct PhysicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

// A rectangle of a window, in its own logical pixels from its top-left
// corner.
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

// A display: its name, its rectangle, its work area (the rectangle less the
// panels and task bars the desktop keeps along its edges), all in physical
// pixels, and how many physical pixels one logical pixel takes.
struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalRect work_area;
  double scale = 1.0;
  bool operator==(const Monitor&) const = default;
};

// `position` converted to physical pixels at `scale` (halves away from
// zero, held inside the range of int). A coordinate that is not finite is
// refused: the toolkit would place the window anywhere.
Result<PhysicalPosition> to_physical(const WindowPosition& position, double scale);
// `size` converted to physical pixels at `scale`, likewise. A width or
// height that is not finite or not positive is refused ("invalid window
// size {w}x{h}"), as is one that comes to less than one physical pixel.
Result<PhysicalSize> to_physical(const WindowSize& size, double scale);
// Physical pixels as logical ones at `scale` (a scale that is not positive
// counts as 1).
LogicalPosition to_logical(PhysicalPosition position, double scale);
LogicalSize to_logical(PhysicalSize size, double scale);

// How a window looks and behaves when created. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string page = "index.html";
  double width = 800;
  double height = 600;
  // The smallest inner size the user may give it; none: no limit.
  std::optional<LogicalSize> min_size;
  bool resizable = true;
  bool decorations = true;
  // The drop shadow a desktop may draw around an undecorated window.
  bool shadow = true;
  // See-through: the page draws everything, the rest shows the desktop.
  bool transparent = false;
  // The colour (0xRRGGBB) an opaque window shows until its page has
  // painted; the page's own background in the default appearance.
  std::uint32_t background = 0x0f0f10;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;      // takes the focus when shown at creation
  bool focusable = true;  // ever accepts the keyboard focus
  // The first click on the window while another has the focus reaches the
  // page (X11 always delivers it).
  bool accept_first_mouse = false;
  // The web view's own handling of files dropped on it; off: the page
  // handles drops itself.
  bool drag_drop = true;
  // Kept out of other programs' screen captures (see
  // Shell::set_content_protected).
  bool content_protected = false;
  // Centred on its monitor when first shown.
  bool center = false;
  // An opaque window whose page says when it has drawn the view it was
  // opened for (the page's "show"): until then a show is held, so that the
  // first thing seen and clicked is that view, not an empty page or one
  // drawn on the way. The page's word shows nothing nobody asked to show;
  // a page that never says it is shown all the same after a bound.
  bool shown_when_page_drawn = false;
  // false: the page gets no command bridge and no host record (a window
  // that shows no page of ours, such as the sign-in window).
  bool command_bridge = true;
  // Loaded in place of `page` when set: a page of another site (the
  // identity provider's sign-in page). Give such a window no command bridge.
  std::optional<std::string> external_url;
  // What the outside page is for, in a user's words ("sign-in"): when it
  // cannot be loaded, the shell's page says "The sign-in page cannot be
  // reached" and what to do. Empty for the program's own pages.
  std::string page_name;
  // Asked, on the shell's own thread, before each top-level navigation of
  // the window takes place (the first load, links, form posts, server
  // redirects, custom schemes such as "quillory://"), with the URL about to
  // load: true lets it happen, false refuses it and the window stays on its
  // page. It must answer at once. When set, the window opens no other
  // windows. Unset: the shell's own rule (only the program's pages load;
  // links open in the default application).
  std::function<bool(const std::string& url)> navigation_policy;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

// The event a page listens to for its own window's close request. When the
// window-event handler lets a user's close request through and the page
// listens to this event, the shell tells that page alone (payload null) and
// leaves the window open: the page does its own closing work and then
// destroys its window. A page that has not done so within
// kPageCloseGrace loses its window anyway, so a page that hangs cannot keep
// a window the user closed.
inline constexpr std::string_view kPageCloseRequestedEvent = "window-close-requested";
inline constexpr std::chrono::milliseconds kPageCloseGrace{5000};

// A close request that a listener may cancel (the window then stays).
struct CloseRequest {
  bool prevented = false;
  void prevent_close() { prevented = true; }
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  std::shared_ptr<CloseRequest> close;  // set for CloseRequested
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

// A window's placement and the pointer's position, physical pixels.
struct WindowPointerReading {
  double scale = 1;
  PhysicalPosition window;
  PhysicalSize size;
  PhysicalPosition cursor;
};

// The pointer and several windows read at one moment (Shell::pointer_scene).
struct PointerScene {
  struct Window {
    double scale = 1;
    PhysicalPosition position;  // outer, as outer_position gives it
    PhysicalSize size;          // outer
    bool visible = false;
  };
  Result<PhysicalPosition> cursor = std::unexpected(Error("not read"));
  // One entry for each label asked, in order; failed where the window is
  // missing or cannot be read.
  std::vector<Result<Window>> windows;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Creates a window (shown at once when `spec.visible` is set); fails when
  // the label is taken or the window system refuses.
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  // Closes the window for good, without a close request (no listener can
  // keep it), and reports it Destroyed; its label is free for a new one.
  virtual Result<void> destroy(const std::string& label) = 0;
  // Brings the window in front with the keyboard focus (showing it). A
  // window whose show is held (WindowSpec::shown_when_page_drawn) comes in
  // front when it shows, unless another window was brought in front after
  // this was asked and is still shown: it then shows behind that one, and
  // the focus stays there.
  virtual Result<void> set_focus(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Result<void> minimize(const std::string& label) = 0;
  virtual Result<void> unminimize(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) const = 0;
  virtual Result<void> maximize(const std::string& label) = 0;
  virtual Result<bool> is_maximized(const std::string& label) const = 0;
  virtual Result<void> set_fullscreen(const std::string& label, bool fullscreen) = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) const = 0;
  // Centres the window in the work area of its current monitor.
  virtual Result<void> center(const std::string& label) = 0;

  // Moves the window's outer top-left corner; the logical form is converted
  // at the window's own scale factor. Refuses a position that is not finite.
  virtual Result<void> set_position(const std::string& label, WindowPosition position) = 0;
  virtual Result<PhysicalPosition> outer_position(const std::string& label) const = 0;
  // Sets the inner size (the page's area). Refuses sizes that are not
  // finite or not positive (to_physical). A size just set is what
  // inner_size and outer_size report, even before the display has applied
  // it, so that placement right after a resize uses the new size.
  virtual Result<void> set_size(const std::string& label, WindowSize size) = 0;
  // The smallest inner size; none lifts the limit.
  virtual Result<void> set_min_size(const std::string& label, std::optional<WindowSize> size) = 0;
  virtual Result<PhysicalSize> inner_size(const std::string& label) const = 0;
  virtual Result<PhysicalSize> outer_size(const std::string& label) const = 0;
  // The scale factor of the monitor the window is on.
  virtual Result<double> scale_factor(const std::string& label) const = 0;

  // The monitor the window is on (the one it overlaps most, else the
  // nearest); nullopt when the window system names none.
  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) const = 0;
  // The primary display of the window's screen; nullopt when the window
  // system names none.
  virtual Result<std::optional<Monitor>> primary_monitor(const std::string& label) const = 0;
  // Every display of the window's screen.
  virtual Result<std::vector<Monitor>> available_monitors(const std::string& label) const = 0;
  // Where the pointer is on the screen, physical pixels.
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  // The window's scale factor, outer position and outer size and the
  // pointer's position, read at one moment (pointer_scene of the one
  // window). Fails as soon as one of the four fails.
  Result<WindowPointerReading> window_pointer(const std::string& label) const;
  // The pointer and each window of `labels` (scale factor, outer position
  // and size, visibility), read at one moment: the pass-through loop reads
  // them all 25 times a second, and a shell whose every query crosses to
  // its user-interface thread answers them in one crossing.
  virtual PointerScene pointer_scene(const std::vector<std::string>& labels) const;

  virtual Result<void> set_resizable(const std::string& label, bool resizable) = 0;
  // Whether the window ever takes the keyboard focus.
  virtual Result<void> set_focusable(const std::string& label, bool focusable) = 0;
  // true: pointer events pass through the window to whatever is below it.
  virtual Result<void> set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  // Pointer events reach the window only inside `area` and pass through
  // to whatever is below it elsewhere; nullopt: the whole window takes
  // them. Unlike set_ignore_cursor_events, the window system decides at
  // each press, so a press that follows the pointer's arrival at once
  // still lands where the pointer is.
  virtual Result<void> set_pointer_area(const std::string& label, std::optional<LogicalRect> area) = 0;
  // Keeps the window out of (or lets it into) other programs' screen
  // captures. X11 has no such facility: every window can be captured by
  // any client, so the X11 host accepts the setting and changes nothing.
  virtual Result<void> set_content_protected(const std::string& label, bool protect) = 0;
  // Lets the user move the window with the pointer whose button is held
  // down on its page now, as if its title bar had been grabbed.
  virtual Result<void> start_dragging(const std::string& label) = 0;

  // Delivers an event to every web view (that listens to it), its payload's
  // members in the order they were built.
  virtual void emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) = 0;
  // Whether the page in window `label` listens to the event `name` now. An
  // event reaches only pages that listen: one emitted while a page is still
  // loading is lost to it. A shell that does not follow its pages'
  // listeners answers true; a missing window is an error.
  virtual Result<bool> page_listens(const std::string& label, const std::string& /*name*/) const {
    if (!has_window(label)) return fail("window " + label + " not found");
    return true;
  }
  // A see-through window's page now paints another area (it said so). On a
  // screen without a compositor the window takes the shape of what its page
  // paints, so nothing around it shows black; elsewhere, and for a shell
  // without such a screen, nothing happens. Returns at once.
  virtual void reshape_to_page(const std::string& /*label*/) {}
  // Runs `fn` on the shell's own thread, later, without waiting for it: a
  // task that reads or changes several windows there in one go, instead of
  // holding its thread for each crossing. A shell that has no thread of its
  // own runs it at once. A shell that is stopping drops it.
  virtual void post(std::function<void()> fn) { fn(); }
  // The pointer pass-through loop's ticks: runs `fn` on the shell's own
  // thread every `period` from now on, as long as the shell runs, and
  // answers true, so that a poll that only reads and changes windows costs
  // the runtime nothing. `fn` must change nothing unless the pointer or a
  // window did: a shell that is told of the pointer's moves and of every
  // change to its windows may then let the ticks sleep while both rest, as
  // long as it still runs one a second. A shell without a thread of its
  // own answers false and runs nothing; the caller keeps the time itself.
  virtual bool post_pointer_ticks(std::chrono::milliseconds /*period*/, std::function<void()> /*fn*/) { return false; }

  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Ends the program with `code` / starts it again.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace ql::platform
