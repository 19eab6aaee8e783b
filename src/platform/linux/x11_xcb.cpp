#include "platform/linux/x11_xcb.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::platform::x11 {
namespace {

std::string display_label(const std::string& name) {
  if (!name.empty()) return name;
  const char* env = std::getenv("DISPLAY");
  return env && *env ? std::string(env) : std::string("(DISPLAY is not set)");
}

std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension it needs is missing";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name is not valid";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return fmt::format("error {}", code);
  }
}

}  // namespace

Result<Connection> Connection::open(const std::string& display_name) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  if (const int error = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail(fmt::format("cannot connect to the X display {}: {}", display_label(display_name),
                            connection_error_text(error)));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return fail(fmt::format("the X display {} has no screen {}", display_label(display_name), screen_number));
  }
  return Connection(c, it.data->root);
}

Connection::Connection(Connection&& other) noexcept
    : c_(std::exchange(other.c_, nullptr)), root_(other.root_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (c_) xcb_disconnect(c_);
    c_ = std::exchange(other.c_, nullptr);
    root_ = other.root_;
  }
  return *this;
}

Connection::~Connection() {
  if (c_) xcb_disconnect(c_);
}

xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name, bool only_if_exists) {
  auto cookie = xcb_intern_atom(c, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : XCB_ATOM_NONE;
}

std::optional<Property> get_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  Property out;
  // In 4-byte units; a value longer than one piece is read on.
  constexpr std::uint32_t kPieceLength = 64 * 1024;
  std::uint32_t offset = 0;
  for (;;) {
    auto cookie = xcb_get_property(c, 0, window, property, type, offset, kPieceLength);
    Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &raw_error));
    error.reset(raw_error);
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    // A value of another type comes back empty, with its type.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type) return std::nullopt;
    out.type = reply->type;
    out.format = reply->format;
    const auto length = xcb_get_property_value_length(reply.get());
    out.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(length));
    if (reply->bytes_after == 0 || length <= 0) break;
    offset += static_cast<std::uint32_t>(length) / 4;
  }
  return out;
}

std::vector<std::uint32_t> property_values32(const Property& property) {
  std::vector<std::uint32_t> out;
  if (property.format != 32) return out;
  out.resize(property.bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], property.bytes.data() + i * 4, 4);
  return out;
}

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) ql::text::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = ql::text::decode_utf8(text, i);
    out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

void KeyboardMap::load(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto cookie = xcb_get_keyboard_mapping(c, setup->min_keycode, count);
  Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(c, cookie, nullptr));
  keysyms_.clear();
  per_keycode_ = 0;
  if (!reply) return;
  min_keycode_ = setup->min_keycode;
  per_keycode_ = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int n = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  keysyms_.assign(syms, syms + n);
}

std::uint32_t KeyboardMap::first_keysym(xcb_keycode_t keycode) const {
  if (per_keycode_ == 0 || keycode < min_keycode_) return 0;
  const std::size_t index = static_cast<std::size_t>(keycode - min_keycode_) * per_keycode_;
  return index < keysyms_.size() ? keysyms_[index] : 0;
}

xcb_keycode_t KeyboardMap::keycode_for(std::uint32_t keysym) const {
  if (per_keycode_ == 0) return 0;
  const std::size_t keys = keysyms_.size() / per_keycode_;
  for (std::size_t column = 0; column < per_keycode_; ++column)
    for (std::size_t k = 0; k < keys; ++k)
      if (keysyms_[k * per_keycode_ + column] == keysym) return static_cast<xcb_keycode_t>(min_keycode_ + k);
  return 0;
}

}  // namespace ql::platform::x11
