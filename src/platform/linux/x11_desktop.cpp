/*
 * Talks to an X11 display over one connection to find the front window, list, name and activate
 * windows, and type the paste shortcut, and keeps the record of typed keys that lets a key hook
 * recognise them. Window queries first ask whether a live EWMH window manager supplies the answer
 * and otherwise work it out from the input focus and the window tree. Both ways aim to yield
 * client windows rather than frames, so handles from one call can be compared with those from
 * another. The window manager's hints are cached under one mutex and shortcuts are serialised by
 * another, while the ledger has its own.
 */
#include <unistd.h>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/linux/x11_xcb.hpp"

namespace ql::platform {

namespace {

// Left Control and lower-case v are looked up first; the other two keysyms serve only when the
// keyboard map has no key for those.
constexpr std::uint32_t kKeysymControlL = 0xffe3;
constexpr std::uint32_t kKeysymControlR = 0xffe4;
constexpr std::uint32_t kKeysymLowerV = 0x0076;
constexpr std::uint32_t kKeysymUpperV = 0x0056;
// _NET_ACTIVE_WINDOW's source indication for pagers and similar tools,
// which window managers honour without their focus-stealing checks.
constexpr std::uint32_t kActivationFromPager = 2;
// How deep below a frame the client window (the one with WM_STATE) is
// looked for.
constexpr int kClientSearchDepth = 3;
// Pause between two looks at the front window while focus_window waits. With a 500 ms limit that
// makes about 50 looks at most.
constexpr auto kFocusPoll = std::chrono::milliseconds(10);

// The buffer is zeroed and gethostname is told it is one byte shorter, so the name stays
// terminated even when it is cut off. A failure gives an empty name, which makes pid_from_hint
// skip its host comparison.
std::string local_host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

}  // namespace

// The caller must hold mutex_. Entries are appended in time order, so the oldest is at the front
// and the loop can stop at the first one that is young enough while the count fits.
void SyntheticKeyLedger::forget_old(std::chrono::steady_clock::time_point now) {
  while (!entries_.empty() && (now - entries_.front().at > kForgetAfter || entries_.size() > kCapacity))
    entries_.pop_front();
}

// The new entry goes in before trimming, so a 65th entry pushes out the oldest one and the newest
// is kept.
void SyntheticKeyLedger::expect(std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  entries_.push_back({keycode, press, now});
  forget_old(now);
}

// Trimming first keeps an expired entry from matching a key the user pressed later. One call uses
// up one entry, the oldest match: after two expected presses of the same key, two calls return
// true and a third returns false.
bool SyntheticKeyLedger::take(std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  forget_old(std::chrono::steady_clock::now());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->keycode == keycode && it->press == press) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

struct X11Desktop::Impl {
  x11::Connection conn;
  std::shared_ptr<SyntheticKeyLedger> typed;
  // True only for X-Resource 1.2 or later, which has the request for client process ids.
  bool has_xres = false;
  bool has_xtest = false;
  std::string host_name;
  xcb_atom_t net_supported = XCB_ATOM_NONE;
  xcb_atom_t net_supporting_wm_check = XCB_ATOM_NONE;
  xcb_atom_t net_active_window = XCB_ATOM_NONE;
  xcb_atom_t net_client_list = XCB_ATOM_NONE;
  xcb_atom_t net_client_list_stacking = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state_hidden = XCB_ATOM_NONE;
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  // The keyboard map is read again before each shortcut (the layout may
  // have changed); the mutex keeps two shortcuts from interleaving.
  std::mutex typing_mutex;
  x11::KeyboardMap keyboard;

  explicit Impl(x11::Connection c) : conn(std::move(c)) {}

  xcb_connection_t* c() const { return conn.get(); }
  xcb_window_t root() const { return conn.root(); }

  // The first value of a window-typed property on `w`. A missing and an empty property both give
  // none, but a stored XCB_WINDOW_NONE is returned as it is, so callers test for it.
  std::optional<xcb_window_t> window_property(xcb_window_t w, xcb_atom_t atom) {
    auto p = x11::get_property(c(), w, atom, XCB_ATOM_WINDOW);
    if (!p) return std::nullopt;
    auto values = x11::property_values32(*p);
    if (values.empty()) return std::nullopt;
    return values[0];
  }

  // A window manager that keeps the EWMH hints is running: the check
  // window it names on the root names itself too (a window manager that
  // exited leaves a stale hint behind).
  bool read_ewmh_window_manager() {
    // For example, if the root names window 0x40, the same property on 0x40 must also hold 0x40.
    // When that window is gone the second read finds nothing and the answer is false.
    auto check = window_property(root(), net_supporting_wm_check);
    if (!check || *check == XCB_WINDOW_NONE) return false;
    auto self = window_property(*check, net_supporting_wm_check);
    return self && *self == *check;
  }

  // The window manager's hints, read again once they are a second old:
  // the front-most window is asked for four times a second, and reading
  // them costs three round trips to the X server each time. A window
  // manager that starts or ends is seen within the second.
  struct WmHints {
    bool ewmh = false;
    // Stays empty when ewmh is false, as the list is then not read at all.
    std::vector<std::uint32_t> supported;
  };
  std::mutex hints_mutex;
  std::optional<std::chrono::steady_clock::time_point> hints_read_at;
  WmHints hints;

  // Returns a copy, so callers can search the list after the lock is released. The lock is held
  // during the reads too, so threads that find the hints stale at the same moment cause one
  // refresh, not several.
  WmHints wm_hints() {
    std::lock_guard lock(hints_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!hints_read_at || now - *hints_read_at >= std::chrono::seconds(1)) {
      // Cleared before reading, so nothing from a window manager that has ended survives the
      // refresh.
      hints = WmHints{};
      hints.ewmh = read_ewmh_window_manager();
      if (hints.ewmh) {
        if (auto p = x11::get_property(c(), root(), net_supported, XCB_ATOM_ATOM))
          hints.supported = x11::property_values32(*p);
      }
      hints_read_at = now;
    }
    return hints;
  }

  bool ewmh_window_manager() { return wm_hints().ewmh; }

  // A stale list on the root counts for nothing: without a live window manager every hint is
  // unsupported, which sends callers to their fallback.
  bool wm_supports(xcb_atom_t hint) {
    const WmHints h = wm_hints();
    return h.ewmh && std::find(h.supported.begin(), h.supported.end(), hint) != h.supported.end();
  }

  bool has_wm_state(xcb_window_t w) { return x11::get_property(c(), w, wm_state).has_value(); }


  // The child of the root that holds `w` (w itself when it is one); none
  // for the root or a window that is gone.
  std::optional<xcb_window_t> top_level_of(xcb_window_t w) {
    // Climbs one parent per round trip. For a client inside a frame, the first query names the
    // frame as parent, the second names the root, and the frame is returned. The bound of 64 ends
    // the walk even if windows are reparented between the queries.
    for (int depth = 0; depth < 64 && w != XCB_WINDOW_NONE; ++depth) {
      if (w == root()) return std::nullopt;
      x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), w), nullptr));
      if (!tree) return std::nullopt;
      if (tree->parent == root()) return w;
      w = tree->parent;
    }
    return std::nullopt;
  }

  // The window a program made inside `top` (a window manager's frame holds
  // it): the first with WM_STATE, breadth first; `top` itself when none has
  // it (no window manager sets WM_STATE).
  xcb_window_t client_window_of(xcb_window_t top) {
    if (has_wm_state(top)) return top;
    std::deque<std::pair<xcb_window_t, int>> queue{{top, 0}};
    while (!queue.empty()) {
      auto [w, depth] = queue.front();
      queue.pop_front();
      // Children are tested when their parent is expanded, so a window at depth 3 has already been
      // tested and only its own children are left out. With `top` at depth 0, windows up to three
      // levels below it are considered.
      if (depth >= kClientSearchDepth) continue;
      x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), xcb_query_tree(c(), w), nullptr));
      // A window destroyed during the search is passed over; the rest of the queue may still hold
      // the client.
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      const int count = xcb_query_tree_children_length(tree.get());
      for (int i = 0; i < count; ++i) {
        if (has_wm_state(children[i])) return children[i];
        queue.emplace_back(children[i], depth + 1);
      }
    }
    return top;
  }

  // Without a window manager's hint: the window holding the keyboard
  // focus, or with the focus following the pointer, the one under it.
  std::optional<xcb_window_t> focused_top_level() {
    x11::Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE) return std::nullopt;
    xcb_window_t w = focus->focus;
    // This is a special value, not a window id, so it must be replaced before the tree is walked.
    // The pointer is queried relative to the root, hence `child` is already a child of the root.
    if (w == XCB_INPUT_FOCUS_POINTER_ROOT) {
      x11::Reply<xcb_query_pointer_reply_t> pointer(
          xcb_query_pointer_reply(c(), xcb_query_pointer(c(), root()), nullptr));
      if (!pointer || pointer->child == XCB_WINDOW_NONE) return std::nullopt;
      w = pointer->child;
    }
    auto top = top_level_of(w);
    if (!top) return std::nullopt;
    // The focus may sit on an inner widget. Going up to the top level and then down to WM_STATE
    // gives the same client window that visible_windows reports.
    return client_window_of(*top);
  }

  // Copies the fixed-size reply out, so the result outlives the reply object. None means the
  // server gave no answer, as for a window that no longer exists.
  std::optional<xcb_get_window_attributes_reply_t> attributes(xcb_window_t w) {
    x11::Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), w), nullptr));
    if (!reply) return std::nullopt;
    return *reply;
  }

  // A window without the state property counts as not hidden.
  bool hidden(xcb_window_t w) {
    auto p = x11::get_property(c(), w, net_wm_state, XCB_ATOM_ATOM);
    if (!p) return false;
    auto values = x11::property_values32(*p);
    return std::find(values.begin(), values.end(), net_wm_state_hidden) != values.end();
  }

  // Viewable means that the window and all its ancestors are mapped, so a mapped client inside an
  // unmapped frame does not pass.
  bool viewable(xcb_window_t w) {
    auto a = attributes(w);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // The server itself supplies this process id for clients connected locally, so it does not
  // depend on what the program wrote on its window. Values without data and a pid of 0 are
  // skipped, leaving the caller to try the hint.
  std::optional<std::uint32_t> pid_from_xres(xcb_window_t w) {
    if (!has_xres) return std::nullopt;
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    x11::Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c(), xcb_res_query_client_ids(c(), 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
      if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
      if (pid != 0) return pid;
    }
    return std::nullopt;
  }

  // _NET_WM_PID counts only for a client on this machine: WM_CLIENT_MACHINE
  // names the host the number belongs to.
  std::optional<std::uint32_t> pid_from_hint(xcb_window_t w) {
    if (auto machine = x11::get_property(c(), w, XCB_ATOM_WM_CLIENT_MACHINE)) {
      // The property's bytes may carry trailing NULs, which would make equal names compare as
      // different. The check applies only when both names are known; otherwise the number is
      // accepted.
      std::string name = machine->bytes;
      while (!name.empty() && name.back() == '\0') name.pop_back();
      if (!name.empty() && !host_name.empty() && name != host_name) return std::nullopt;
    }
    auto p = x11::get_property(c(), w, net_wm_pid, XCB_ATOM_CARDINAL);
    if (!p) return std::nullopt;
    auto values = x11::property_values32(*p);
    if (values.empty() || values[0] == 0) return std::nullopt;
    return values[0];
  }
};

// Missing X-Resource or XTest does not fail the connection: it only clears a flag that
// pid_from_xres or send_paste_shortcut tests later. The requests in between are not checked one by
// one for a lost connection; the single check before returning covers them.
Result<std::shared_ptr<X11Desktop>> X11Desktop::connect(const std::string& display_name,
                                                       std::shared_ptr<SyntheticKeyLedger> typed) {
  auto conn = QL_TRY(x11::Connection::open(display_name));
  auto impl = std::make_unique<Impl>(std::move(conn));
  impl->typed = std::move(typed);
  xcb_connection_t* c = impl->c();
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
  if (res && res->present) {
    x11::Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    // Version 1.2 and 2.0 pass, 1.0 does not. No reply to the version query leaves the flag false.
    impl->has_xres = version && (version->server_major > 1 || version->server_minor >= 2);
  }
  const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
  impl->has_xtest = test && test->present;
  impl->host_name = local_host_name();
  impl->net_supported = x11::intern_atom(c, "_NET_SUPPORTED");
  impl->net_supporting_wm_check = x11::intern_atom(c, "_NET_SUPPORTING_WM_CHECK");
  impl->net_active_window = x11::intern_atom(c, "_NET_ACTIVE_WINDOW");
  impl->net_client_list = x11::intern_atom(c, "_NET_CLIENT_LIST");
  impl->net_client_list_stacking = x11::intern_atom(c, "_NET_CLIENT_LIST_STACKING");
  impl->net_wm_pid = x11::intern_atom(c, "_NET_WM_PID");
  impl->net_wm_name = x11::intern_atom(c, "_NET_WM_NAME");
  impl->net_wm_state = x11::intern_atom(c, "_NET_WM_STATE");
  impl->net_wm_state_hidden = x11::intern_atom(c, "_NET_WM_STATE_HIDDEN");
  impl->wm_state = x11::intern_atom(c, "WM_STATE");
  impl->utf8_string = x11::intern_atom(c, "UTF8_STRING");
  if (impl->conn.broken()) return fail("the connection to the X display broke while it was being set up");
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<X11Desktop>(new X11Desktop(std::move(impl)));
}

X11Desktop::X11Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
X11Desktop::~X11Desktop() = default;

std::optional<WindowHandle> X11Desktop::foreground_window() {
  auto& d = *impl_;
  if (d.wm_supports(d.net_active_window)) {
    auto active = d.window_property(d.root(), d.net_active_window);
    // When the window manager supports the hint, an empty value means that no window is active;
    // the input focus is not consulted as a second opinion.
    if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
    return *active;
  }
  auto focused = d.focused_top_level();
  if (!focused) return std::nullopt;
  return *focused;
}

std::optional<std::uint32_t> X11Desktop::window_process_id(WindowHandle window) {
  auto& d = *impl_;
  const auto w = static_cast<xcb_window_t>(window);
  if (auto pid = d.pid_from_xres(w)) return pid;
  return d.pid_from_hint(w);
}

std::optional<std::string> X11Desktop::window_title(WindowHandle window) {
  auto& d = *impl_;
  const auto w = static_cast<xcb_window_t>(window);
  if (auto name = x11::get_property(d.c(), w, d.net_wm_name, d.utf8_string); name && !name->bytes.empty())
    return ql::text::utf8_lossy(name->bytes);
  // No type is asked for, because WM_NAME may be stored in several encodings and the type that
  // comes back selects the decoding below.
  auto name = x11::get_property(d.c(), w, XCB_ATOM_WM_NAME);
  if (!name || name->bytes.empty()) return std::nullopt;
  // STRING is Latin-1; UTF8_STRING and the compound text of ASCII titles
  // read as UTF-8.
  if (name->type == XCB_ATOM_STRING) return x11::latin1_to_utf8(name->bytes);
  return ql::text::utf8_lossy(name->bytes);
}

// The result is ordered front to back. If a window manager runs but offers neither list, the
// window tree is used as if there were none.
std::vector<WindowHandle> X11Desktop::visible_windows() {
  auto& d = *impl_;
  std::vector<WindowHandle> out;
  if (d.ewmh_window_manager()) {
    auto list = x11::get_property(d.c(), d.root(), d.net_client_list_stacking, XCB_ATOM_WINDOW);
    // This list is in mapping order, not stacking order, so reversing it below puts the most
    // recently mapped window first.
    if (!list) list = x11::get_property(d.c(), d.root(), d.net_client_list, XCB_ATOM_WINDOW);
    if (list) {
      // Bottom of the stack first in the hint.
      auto windows = x11::property_values32(*list);
      for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (d.viewable(*it) && !d.hidden(*it)) out.push_back(*it);
      return out;
    }
  }
  x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(d.c(), xcb_query_tree(d.c(), d.root()), nullptr));
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  // The server lists children bottom to top, so counting down gives the front-most first.
  for (int i = count - 1; i >= 0; --i) {
    auto a = d.attributes(children[i]);
    // Menus and tooltips bypass the window manager; they are not windows
    // the user works in.
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
      continue;
    const xcb_window_t client = d.client_window_of(children[i]);
    // The hidden state is looked up on the client, as that is where the property is kept, not on
    // the frame around it.
    if (!d.hidden(client)) out.push_back(client);
  }
  return out;
}

Result<void> X11Desktop::focus_window(WindowHandle window) {
  auto& d = *impl_;
  const auto w = static_cast<xcb_window_t>(window);
  // Checked first so that a closed window fails at once with its own message instead of after the
  // full wait.
  auto attributes = d.attributes(w);
  if (!attributes) return fail("The window no longer exists");
  if (d.wm_supports(d.net_active_window)) {
    const std::uint32_t current = d.window_property(d.root(), d.net_active_window).value_or(XCB_WINDOW_NONE);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = d.net_active_window;
    message.data.data32[0] = kActivationFromPager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = current;
    // The event goes to the root with the substructure masks because that is where a window
    // manager listens; `message.window` says which window is meant.
    xcb_send_event(d.c(), 0, d.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(d.c());
  } else {
    // The server refuses the focus to a window that is not viewable. The window can still be
    // unmapped after this test, so the focus request is checked for an error as well.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) return fail("The window is not shown");
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(d.c(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x11::Reply<xcb_generic_error_t> error(
        xcb_request_check(d.c(), xcb_set_input_focus_checked(d.c(), XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME)));
    if (error) return fail(fmt::format("The window cannot take the keyboard focus (X error {})", error->error_code));
  }
  // The window manager acts on its own time: look until the window is in
  // front, within the limit.
  const auto give_up = std::chrono::steady_clock::now() + kFocusConfirmLimit;
  for (;;) {
    // Looking before sleeping lets a window that is already in front succeed without a pause. The
    // handle must be the client window, as from visible_windows: a frame's handle would not equal
    // what foreground_window returns.
    if (foreground_window() == window) return {};
    if (d.conn.broken()) return fail("The connection to the X display was lost");
    if (std::chrono::steady_clock::now() >= give_up) return fail("The window manager did not bring the window to the front");
    std::this_thread::sleep_for(kFocusPoll);
  }
}

Result<std::filesystem::path> X11Desktop::process_image_path(std::uint32_t process_id) {
  return read_process_image_path(process_id);
}

// Returns how many of the planned events the server accepted; kPasteShortcutEvents means the whole
// shortcut went through. The releases sent to clean up are not counted.
unsigned X11Desktop::send_paste_shortcut() {
  auto& d = *impl_;
  if (!d.has_xtest) return 0;
  std::lock_guard lock(d.typing_mutex);
  d.keyboard.load(d.c());
  xcb_keycode_t control = d.keyboard.keycode_for(kKeysymControlL);
  // A keycode of 0 means the map has no key for that keysym.
  if (control == 0) control = d.keyboard.keycode_for(kKeysymControlR);
  xcb_keycode_t v = d.keyboard.keycode_for(kKeysymLowerV);
  if (v == 0) v = d.keyboard.keycode_for(kKeysymUpperV);
  if (control == 0 || v == 0) return 0;
  const std::pair<std::uint8_t, xcb_keycode_t> steps[kPasteShortcutEvents] = {
      {XCB_KEY_PRESS, control}, {XCB_KEY_PRESS, v}, {XCB_KEY_RELEASE, v}, {XCB_KEY_RELEASE, control}};
  // Waits for the server's verdict on each event, so a refusal is known before the next step is
  // tried.
  auto fake = [&](std::uint8_t type, xcb_keycode_t key) {
    // Written before it is sent: the hook may see it at once.
    if (d.typed) d.typed->expect(key, type == XCB_KEY_PRESS);
    x11::Reply<xcb_generic_error_t> error(xcb_request_check(
        d.c(), xcb_test_fake_input_checked(d.c(), type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0)));
    return !error;
  };
  unsigned sent = 0;
  while (sent < kPasteShortcutEvents && fake(steps[sent].first, steps[sent].second)) ++sent;
  // A refused step must not leave a key held down.
  if (sent == 2) (void)fake(XCB_KEY_RELEASE, v);
  // If the press of v is refused, sent is 1 and only Control is released. If the release of v is
  // refused, sent is 2 and both are released, v first. At 3 only Control's release is tried again,
  // and at 0 nothing was pressed.
  if (sent >= 1 && sent < kPasteShortcutEvents) (void)fake(XCB_KEY_RELEASE, control);
  xcb_flush(d.c());
  return sent;
}

}  // namespace ql::platform
