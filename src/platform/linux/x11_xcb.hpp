#pragma once
// Small XCB helpers shared by the X11 desktop backends (windows, typing,
// clipboard, keyboard hook): a connection, replies owned by unique_ptr,
// atoms and whole property values. XCB rather than Xlib: XCB hands each
// request's error back to its caller, where Xlib sends every error of
// every connection in the process to one handler, which GTK also claims.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ql::platform::x11 {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
// A reply (or error) XCB allocated, freed with free().
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// One connection to an X display. Move-only; disconnects when destroyed.
// XCB connections are safe to use from several threads.
class Connection {
 public:
  // Connects to `display_name` (empty: $DISPLAY). The error names the
  // display and says why.
  static Result<Connection> open(const std::string& display_name);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return root_; }
  // True once the connection broke (the server went away).
  bool broken() const { return xcb_connection_has_error(c_) != 0; }

 private:
  Connection(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The atom named `name`; XCB_ATOM_NONE when it cannot be had (or, with
// `only_if_exists`, when no client made it yet).
xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name, bool only_if_exists = false);

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;  // 8, 16 or 32
  std::string bytes;        // the whole value
};

// The whole value of `property` on `window` (read in pieces when long);
// none when the window or the property does not exist, or the value is
// not of `type` (XCB_GET_PROPERTY_TYPE_ANY takes any).
std::optional<Property> get_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY);
// The values of a format 32 property.
std::vector<std::uint32_t> property_values32(const Property& property);

// ISO 8859-1 (the STRING type) to UTF-8, and back (characters beyond it
// become "?").
std::string latin1_to_utf8(std::string_view text);
std::string utf8_to_latin1(std::string_view text);

// The keyboard map: the keysyms of each keycode.
class KeyboardMap {
 public:
  // Loads the server's current map; empty when the request fails.
  void load(xcb_connection_t* c);
  // The keysym in the first column of `keycode` (the key unshifted in
  // the first group), 0 when none.
  std::uint32_t first_keysym(xcb_keycode_t keycode) const;
  // A keycode that produces `keysym` in any column, the first column
  // preferred; 0 when no key does.
  xcb_keycode_t keycode_for(std::uint32_t keysym) const;

 private:
  xcb_keycode_t min_keycode_ = 0;
  std::uint8_t per_keycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
};

}  // namespace ql::platform::x11
