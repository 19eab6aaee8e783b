#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/linux/x11_xcb.hpp"

namespace ql::platform {

namespace {

// The largest piece sent in one property change; longer texts go out in
// INCR pieces of this size.
constexpr std::size_t kClipboardPiece = 256 * 1024;
// An INCR transfer whose reader stops taking pieces is dropped after this.
constexpr auto kClipboardStalledTransfer = std::chrono::seconds(10);
constexpr int kClipboardPollMillis = 250;

// What the owner offers, and the hints that keep an entry out of a
// clipboard manager's history.
struct ClipboardAtoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, utf8_string, text, text_plain_utf8, incr, atom_pair,
      clipboard_manager, save_targets, time_probe, kde_password_hint, copyq_hidden;
};

ClipboardAtoms intern_clipboard_atoms(xcb_connection_t* c) {
  auto a = [c](std::string_view name) { return x11::intern_atom(c, name); };
  return {a("CLIPBOARD"),         a("TARGETS"),        a("TIMESTAMP"),     a("MULTIPLE"),
          a("UTF8_STRING"),       a("TEXT"),           a("text/plain;charset=utf-8"),
          a("INCR"),              a("ATOM_PAIR"),      a("CLIPBOARD_MANAGER"),
          a("SAVE_TARGETS"),      a("_QL_CLIPBOARD_TIME"), a("x-kde-passwordManagerHint"),
          a("application/x-copyq-hidden")};
}

struct IncrTransfer {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::string data;
  std::size_t offset = 0;
  std::chrono::steady_clock::time_point last_step;
};

}  // namespace

struct X11Clipboard::Owner {
  x11::Connection conn;
  ClipboardAtoms atoms{};
  xcb_window_t window = XCB_WINDOW_NONE;
  int wake_fd = -1;
  std::size_t piece = kClipboardPiece;

  // Shared with the callers of set_text.
  std::mutex write_mutex;
  std::mutex mutex;
  std::condition_variable answered;
  struct Request {
    std::uint64_t id = 0;
    std::string text;
    ClipboardWriteOptions options;
  };
  std::optional<Request> pending;
  std::uint64_t next_id = 0;
  std::uint64_t answered_id = 0;
  Result<void> answer;
  bool stopping = false;

  // The owner thread's own.
  std::optional<Request> taking;  // waiting for its time stamp
  std::string text;
  bool exclude_from_history = false;
  bool owned = false;
  xcb_timestamp_t owned_since = XCB_CURRENT_TIME;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, IncrTransfer> transfers;
  bool handed_over = false;
  std::thread thread;

  explicit Owner(x11::Connection c) : conn(std::move(c)) {}
  ~Owner() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  xcb_connection_t* c() const { return conn.get(); }

  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  void finish_request(std::uint64_t id, Result<void> result) {
    std::lock_guard lock(mutex);
    answer = std::move(result);
    answered_id = id;
    answered.notify_all();
  }

  // Asks the server for a time stamp: a property change on our own window
  // comes back as a PropertyNotify that carries the server's time.
  void request_time_stamp() {
    xcb_change_property(c(), XCB_PROP_MODE_APPEND, window, atoms.time_probe, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c());
  }

  void take_selection(xcb_timestamp_t time) {
    Request request = std::move(*taking);
    taking.reset();
    xcb_set_selection_owner(c(), window, atoms.clipboard, time);
    x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), atoms.clipboard), nullptr));
    if (!owner || owner->owner != window) {
      finish_request(request.id, fail(std::string(kClipboardPlaceError)));
      return;
    }
    text = std::move(request.text);
    exclude_from_history = request.options.exclude_from_history;
    owned = true;
    owned_since = time;
    handed_over = false;
    // Pieces of the text that was there before are not sent on.
    transfers.clear();
    finish_request(request.id, {});
  }

  std::vector<xcb_atom_t> offered_targets() const {
    std::vector<xcb_atom_t> t{atoms.targets, atoms.timestamp,        atoms.multiple,
                              atoms.utf8_string, atoms.text_plain_utf8, atoms.text, XCB_ATOM_STRING};
    if (exclude_from_history) {
      t.push_back(atoms.kde_password_hint);
      t.push_back(atoms.copyq_hidden);
    }
    return t;
  }

  // The value of `target` as (type, format, bytes); none when not offered.
  std::optional<std::tuple<xcb_atom_t, std::uint8_t, std::string>> convert(xcb_atom_t target) const {
    auto bytes_of = [](const auto& values) {
      return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(values[0]));
    };
    if (target == atoms.targets) return std::tuple{XCB_ATOM_ATOM, std::uint8_t{32}, bytes_of(offered_targets())};
    if (target == atoms.timestamp)
      return std::tuple{XCB_ATOM_INTEGER, std::uint8_t{32}, bytes_of(std::vector<std::uint32_t>{owned_since})};
    if (target == atoms.utf8_string || target == atoms.text)
      return std::tuple{atoms.utf8_string, std::uint8_t{8}, text};
    if (target == atoms.text_plain_utf8) return std::tuple{atoms.text_plain_utf8, std::uint8_t{8}, text};
    if (target == XCB_ATOM_STRING) return std::tuple{XCB_ATOM_STRING, std::uint8_t{8}, x11::utf8_to_latin1(text)};
    if (exclude_from_history && target == atoms.kde_password_hint)
      return std::tuple{target, std::uint8_t{8}, std::string("secret")};
    if (exclude_from_history && target == atoms.copyq_hidden)
      return std::tuple{target, std::uint8_t{8}, std::string("1")};
    return std::nullopt;
  }

  void notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(c(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c());
  }

  // Writes the value of `target` to `property` on `requestor`; false when
  // the target is not offered. A value too long for one request goes in
  // INCR pieces unless `incr_allowed` is false (inside MULTIPLE), when it
  // is refused.
  bool write_target(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, bool incr_allowed) {
    auto value = convert(target);
    if (!value) return false;
    auto& [type, format, bytes] = *value;
    if (bytes.size() > piece) {
      if (!incr_allowed) return false;
      // Too long for one request: announce INCR, then send a piece each
      // time the reader deletes the property.
      const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c(), requestor, XCB_CW_EVENT_MASK, &mask);
      xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, atoms.incr, 32, 1, &size);
      transfers[{requestor, property}] = IncrTransfer{type, std::move(bytes), 0, std::chrono::steady_clock::now()};
      return true;
    }
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                        static_cast<std::uint32_t>(bytes.size() / (format / 8)), bytes.data());
    return true;
  }

  // MULTIPLE: the requestor's property lists (target, property) pairs;
  // each is written, and a pair that could not be is given the property
  // None, as ICCCM asks. Clipboard managers save the text this way.
  bool write_multiple(xcb_window_t requestor, xcb_atom_t property) {
    auto pairs = x11::get_property(c(), requestor, property);
    if (!pairs) return false;
    auto values = x11::property_values32(*pairs);
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      if (values[i] == atoms.multiple || !write_target(requestor, values[i], values[i + 1], false))
        values[i + 1] = XCB_ATOM_NONE;
    }
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, requestor, property, pairs->type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    return true;
  }

  void answer_request(const xcb_selection_request_event_t& request) {
    // Obsolete clients name no property: the target's name is used.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    const bool ours = owned && request.selection == atoms.clipboard &&
                      (request.time == XCB_CURRENT_TIME || request.time >= owned_since);
    bool answered = false;
    if (ours && request.target == atoms.multiple) {
      answered = request.property != XCB_ATOM_NONE && write_multiple(request.requestor, request.property);
    } else if (ours) {
      answered = write_target(request.requestor, request.target, property, true);
    }
    notify(request, answered ? property : XCB_ATOM_NONE);
  }

  void continue_transfer(const xcb_property_notify_event_t& event) {
    auto it = transfers.find({event.window, event.atom});
    if (it == transfers.end()) return;
    auto& t = it->second;
    const std::size_t n = std::min(piece, t.data.size() - t.offset);
    xcb_change_property(c(), XCB_PROP_MODE_REPLACE, event.window, event.atom, t.type, 8, static_cast<std::uint32_t>(n),
                        t.data.data() + t.offset);
    t.offset += n;
    t.last_step = std::chrono::steady_clock::now();
    if (n == 0) {
      // The empty piece ends the transfer.
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(c(), event.window, XCB_CW_EVENT_MASK, &none);
      transfers.erase(it);
    }
    xcb_flush(c());
  }

  void drop_stalled_transfers() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers, [&](const auto& entry) { return now - entry.second.last_step > kClipboardStalledTransfer; });
  }

  void handle(xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        answer_request(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        if (clear->selection == atoms.clipboard) {
          // Another program holds the clipboard now; the dictated text is
          // not kept around.
          owned = false;
          text.clear();
          text.shrink_to_fit();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (change->window == window && change->atom == atoms.time_probe && taking) {
          take_selection(change->time);
        } else if (change->state == XCB_PROPERTY_DELETE) {
          continue_transfer(*change);
        }
        break;
      }
      case XCB_SELECTION_NOTIFY: {
        auto* done = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        if (done->selection == atoms.clipboard_manager) handed_over = true;
        break;
      }
      default:
        break;
    }
  }

  // Handles what the server sent; false once the connection broke.
  bool drain_events() {
    while (auto* raw = xcb_poll_for_event(c())) {
      x11::Reply<xcb_generic_event_t> event(raw);
      handle(event.get());
    }
    return !conn.broken();
  }

  // Takes a caller's request from the shared slot.
  bool take_pending() {
    std::lock_guard lock(mutex);
    if (pending && !taking) {
      taking = std::move(pending);
      pending.reset();
      return true;
    }
    return false;
  }

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  bool wait_ready(int timeout_ms) {
    pollfd fds[2] = {{xcb_get_file_descriptor(c()), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd, &count, sizeof count);
    }
    return ready >= 0 || errno == EINTR;
  }

  // Lets the desktop's clipboard manager take a copy, so the text stays
  // pasteable after the program ends.
  void hand_over_to_manager() {
    if (!owned) return;
    x11::Reply<xcb_get_selection_owner_reply_t> manager(
        xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), atoms.clipboard_manager), nullptr));
    if (!manager || manager->owner == XCB_WINDOW_NONE) return;
    xcb_convert_selection(c(), window, atoms.clipboard_manager, atoms.save_targets, XCB_ATOM_NONE, owned_since);
    xcb_flush(c());
    const auto give_up = std::chrono::steady_clock::now() + kHandOverLimit;
    while (!handed_over && std::chrono::steady_clock::now() < give_up) {
      if (!drain_events()) return;
      if (handed_over) break;
      (void)wait_ready(20);
    }
  }

  void run() {
    bool connected = true;
    while (connected && !is_stopping()) {
      if (take_pending()) request_time_stamp();
      connected = drain_events();
      drop_stalled_transfers();
      // Only a transfer in flight has a deadline to watch; otherwise the
      // server's events and the callers' wake-ups are all there is to wait
      // for, and an idle program's clipboard thread sleeps until one comes.
      if (connected) (void)wait_ready(transfers.empty() ? -1 : kClipboardPollMillis);
    }
    if (connected) hand_over_to_manager();
    // Whoever still waits learns the clipboard is gone.
    std::lock_guard lock(mutex);
    stopping = true;
    if (taking && answered_id < taking->id) {
      answer = fail(std::string(kClipboardPlaceError));
      answered_id = taking->id;
    }
    if (pending && answered_id < pending->id) {
      answer = fail(std::string(kClipboardPlaceError));
      answered_id = pending->id;
    }
    answered.notify_all();
  }
};

Result<std::shared_ptr<X11Clipboard>> X11Clipboard::start(const std::string& display_name) {
  auto conn = QL_TRY(x11::Connection::open(display_name));
  auto owner = std::make_unique<Owner>(std::move(conn));
  xcb_connection_t* c = owner->c();
  owner->atoms = intern_clipboard_atoms(c);
  // A request may carry at most this many bytes (4-byte units from the
  // server), less the request's own head.
  const std::size_t max_request = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
  if (max_request > 1024) owner->piece = std::min(kClipboardPiece, max_request - 512);
  owner->window = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  x11::Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, owner->window, owner->conn.root(), -10, -10, 1, 1, 0,
                                   XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask)));
  if (error) return fail(fmt::format("cannot create the clipboard's window (X error {})", error->error_code));
  owner->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (owner->wake_fd < 0) return fail("cannot create the clipboard thread's wake-up descriptor");
  Owner* raw = owner.get();
  owner->thread = std::thread([raw] { raw->run(); });
  return std::shared_ptr<X11Clipboard>(new X11Clipboard(std::move(owner)));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Owner> owner) : owner_(std::move(owner)) {}

X11Clipboard::~X11Clipboard() {
  {
    std::lock_guard lock(owner_->mutex);
    owner_->stopping = true;
  }
  owner_->wake();
  owner_->thread.join();
}

Result<void> X11Clipboard::set_text(std::string text, ClipboardWriteOptions options) {
  auto& o = *owner_;
  // One write at a time, each bounded by kSetLimit.
  std::lock_guard serial(o.write_mutex);
  std::unique_lock lock(o.mutex);
  if (o.stopping) return fail(std::string(kClipboardPlaceError));
  const std::uint64_t id = ++o.next_id;
  o.pending = Owner::Request{id, std::move(text), options};
  o.wake();
  if (!o.answered.wait_for(lock, kSetLimit, [&] { return o.answered_id >= id; })) {
    // Not taken up in time: it is not placed later either.
    if (o.pending && o.pending->id == id) o.pending.reset();
    return fail(std::string(kClipboardHeldError));
  }
  return o.answer;
}

}  // namespace ql::platform
