#pragma once
// The window shell: native windows addressed by label, window events, the
// front end's command invocations and their replies, exit and restart.
// Linux builds it on GTK and WebKitGTK; tests use SimShell.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

struct Position {
  int x = 0;
  int y = 0;
  bool operator==(const Position&) const = default;
};
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// A display: its top-left corner and size in physical pixels, and how many
// physical pixels one logical pixel takes.
struct Monitor {
  Position position;
  Size size;
  double scale = 1.0;
  bool operator==(const Monitor&) const = default;
};

// How a window looks and behaves when created. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string page = "index.html";
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool decorations = true;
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
  // false: the page gets no command bridge and no host record (a window
  // that shows no page of ours, such as the sign-in window).
  bool command_bridge = true;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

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

class Shell {
 public:
  virtual ~Shell() = default;

  // Creates a window (shown at once when `spec.visible` is set); fails when
  // the label is taken or the window system refuses.
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> set_focus(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Result<void> minimize(const std::string& label) = 0;
  virtual Result<void> unminimize(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) const = 0;
  virtual Result<void> set_position(const std::string& label, Position p) = 0;
  virtual Result<Position> position(const std::string& label) const = 0;
  virtual Result<void> set_size(const std::string& label, Size s) = 0;
  virtual Result<Size> size(const std::string& label) const = 0;
  virtual Result<void> set_resizable(const std::string& label, bool resizable) = 0;
  // The primary display of the window's screen; nullopt when the window
  // system names none.
  virtual Result<std::optional<Monitor>> primary_monitor(const std::string& label) const = 0;

  // Delivers an event to every web view (that listens to it), its payload's
  // members in the order they were built.
  virtual void emit_to_front_end(const std::string& name, const nlohmann::ordered_json& payload) = 0;
  // A see-through window's page now paints another area (it said so). On a
  // screen without a compositor the window takes the shape of what its page
  // paints, so nothing around it shows black; elsewhere, and for a shell
  // without such a screen, nothing happens. Returns at once.
  virtual void reshape_to_page(const std::string& /*label*/) {}

  virtual void set_command_handler(CommandHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // Ends the program with `code` / starts it again.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace ql::platform
