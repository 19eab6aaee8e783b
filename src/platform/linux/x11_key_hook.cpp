#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>
#include <cstring>

#include <fmt/format.h>

#include "platform/linux/x11_desktop_input.hpp"
#include "platform/linux/x11_xcb.hpp"

namespace ql::platform {

namespace {

// The keysym of a key's first column names the physical key: the layout
// puts Control_L on the left Control key, ISO_Level3_Shift (or Alt_R,
// Mode_switch) on the right Alt key, and so on.
PhysicalKey physical_key_of(std::uint32_t keysym) {
  switch (keysym) {
    case 0xffe9: return PhysicalKey::AltLeft;    // Alt_L
    case 0xffea:                                 // Alt_R
    case 0xfe03:                                 // ISO_Level3_Shift (AltGr)
    case 0xff7e: return PhysicalKey::AltRight;   // Mode_switch
    case 0xffe3: return PhysicalKey::ControlLeft;
    case 0xffe4: return PhysicalKey::ControlRight;
    case 0xffe1: return PhysicalKey::ShiftLeft;
    case 0xffe2: return PhysicalKey::ShiftRight;
    case 0xffeb:                                 // Super_L
    case 0xffe7: return PhysicalKey::MetaLeft;   // Meta_L
    case 0xffec:                                 // Super_R
    case 0xffe8: return PhysicalKey::MetaRight;  // Meta_R
    // The kernel's Fn key code lies past the 255 key codes X11 can carry:
    // no key here ever reports the Function key.
    default: return PhysicalKey::Other;
  }
}

// The slave keyboards XTest types through ("Virtual core XTEST keyboard"):
// the keys this program types arrive from them.
std::vector<std::uint16_t> xtest_keyboards(xcb_connection_t* c) {
  std::vector<std::uint16_t> out;
  x11::Reply<xcb_input_xi_query_device_reply_t> reply(
      xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
  if (!reply) return out;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem > 0; xcb_input_xi_device_info_next(&it)) {
    const std::string_view name(xcb_input_xi_device_info_name(it.data),
                                static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
    if (name.find("XTEST") != std::string_view::npos) out.push_back(it.data->deviceid);
  }
  return out;
}

class WakeFd {
 public:
  WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  int get() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

}  // namespace

Result<void> X11GlobalKeyHook::run(const KeyEventCallback& on_event, std::stop_token stop) {
  auto conn = x11::Connection::open(display_name_);
  if (!conn) return fail("keyboard hook: " + conn.error().message);
  xcb_connection_t* c = conn->get();
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
  if (!input || !input->present) return fail("keyboard hook: the X server has no XInput extension");
  x11::Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2)
    return fail("keyboard hook: the X server's XInput is older than version 2");

  x11::KeyboardMap keyboard;
  keyboard.load(c);
  const std::vector<std::uint16_t> xtest_devices = xtest_keyboards(c);

  // Raw key events of the master keyboards, selected on the root window:
  // the server sends them whichever window has the focus, and nothing is
  // grabbed, so every key still reaches its window.
  struct {
    xcb_input_event_mask_t head;
    xcb_input_xi_event_mask_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         static_cast<xcb_input_xi_event_mask_t>(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)};
  x11::Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_input_xi_select_events_checked(c, conn->root(), 1, &mask.head)));
  if (error) return fail(fmt::format("keyboard hook: the raw key events were refused (X error {})", error->error_code));

  WakeFd wake;
  if (wake.get() < 0) return fail(fmt::format("keyboard hook: no wake-up descriptor: {}", std::strerror(errno)));
  std::stop_callback on_stop(stop, [&wake] { wake.signal(); });

  while (!stop.stop_requested()) {
    while (auto* raw = xcb_poll_for_event(c)) {
      x11::Reply<xcb_generic_event_t> event(raw);
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_MAPPING_NOTIFY) {
        keyboard.load(c);
        continue;
      }
      if (type != XCB_GE_GENERIC) continue;
      auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event.get());
      if (generic->extension != input->major_opcode) continue;
      KeyEventKind kind;
      if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
        kind = KeyEventKind::Press;
      } else if (generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        kind = KeyEventKind::Release;
      } else {
        continue;
      }
      auto* key = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event.get());
      const auto keycode = static_cast<xcb_keycode_t>(key->detail);
      const bool typed_here = typed_ &&
                              std::find(xtest_devices.begin(), xtest_devices.end(), key->sourceid) != xtest_devices.end() &&
                              typed_->take(keycode, kind == KeyEventKind::Press);
      if (typed_here) continue;
      on_event(KeyEvent{kind, physical_key_of(keyboard.first_keysym(keycode))});
    }
    if (conn->broken()) return fail("keyboard hook: the connection to the X display was lost");
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR)
      return fail(fmt::format("keyboard hook: waiting for events failed: {}", std::strerror(errno)));
  }
  return {};
}

}  // namespace ql::platform
