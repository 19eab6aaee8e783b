#pragma once
// The loopback test bridge: lets a browser page run the built front end
// against the real core, with no desktop host. It is a test facility, off
// unless the program is started with its test flag.
//
// It listens on 127.0.0.1 only, on a random port, and speaks what the front
// end's loopback transport speaks:
//   GET  /<asset>             the embedded asset table, with the page policy
//   GET  /asset/<path>        a media file the asset scope admits, with Range
//   POST /invoke              {cmd, args, label} -> {ok, value} | {ok, error}
//   WS   /events?token=&label= core and page events as {event, payload};
//                             a page sends {emit, payload}
//   POST /window              {label, op, ...} -> {ok, value} | {ok, error}:
//                             what the page asks of windows and the program
//                             (platform/page_window.hpp)
//   POST /control             the test harness's channel (see ControlHandler)
// A request carries the per-run token in the "x-ql-token" header or the
// "token" query parameter (the page's own address, the event socket, a
// media address). Only the page's scripts, styles, fonts and images (the
// asset table's entries other than pages, which are the program's public
// code) are served without it: the token is never put in a cookie, which a
// browser would send to every other server on 127.0.0.1 whatever its port.
// A request from another Origin, or addressed to another Host, is refused,
// and so is a body larger than its route takes; both before the body is
// read. JSON nested deeper than the codec's bound is refused unread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/nlohmann.hpp"

#include "config/assets.hpp"
#include "config/capabilities.hpp"
#include "core/runtime.hpp"
#include "net/net_error.hpp"
#include "platform/page_window.hpp"
#include "platform/shell.hpp"

namespace ql::app {

// What one route of the bridge takes: no body for a GET, a command call of
// up to a mebibyte, a control message of up to 64 KiB, a page's event
// record of up to a mebibyte.
inline constexpr std::size_t kBridgeInvokeBodyLimit = 1024 * 1024;
inline constexpr std::size_t kBridgeControlBodyLimit = 64 * 1024;
inline constexpr std::size_t kBridgeEventMessageLimit = 1024 * 1024;
// Connections open at once (pages, their event sockets, the harness).
inline constexpr std::size_t kBridgeMaxConnections = 64;

struct LoopbackBridgeOptions {
  // Empty: a fresh random token (32 hex digits).
  std::string token;
  const config::EmbeddedAssets* assets = nullptr;
  std::shared_ptr<config::AssetScope> scope;
  // Bound on one command call; past it the page gets an error.
  std::chrono::milliseconds invoke_timeout{60'000};
  // When set, the bound for the named command instead (a command whose own
  // limit is longer than the ordinary one).
  std::function<std::chrono::milliseconds(std::string_view command)> reply_limit;
};

// Answers one control message of the test harness, or fails with a text.
using ControlHandler = std::function<Result<nlohmann::json>(const nlohmann::json& message)>;
// Calls a command as a window's web view would; the reply arrives once.
using BridgeInvoker =
    std::function<OneShotReceiver<platform::Reply>(std::string command, nlohmann::json args, std::string label)>;
// What a page's {emit, payload} becomes (the program emits it on its event
// bus, whose front-end deliveries come back through broadcast()). The
// payload's members are in the page's order.
using PageEmitHandler = std::function<void(const std::string& name, const nlohmann::ordered_json& payload)>;
// What a page's window operation does; the operation's after-reply step
// runs once the page has its answer.
using WindowOperationHandler =
    std::function<Result<platform::PageOperation>(const std::string& label, const nlohmann::ordered_json& message)>;

class LoopbackBridge {
 public:
  LoopbackBridge(Runtime& runtime, LoopbackBridgeOptions options);
  ~LoopbackBridge();
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  // Set before start().
  void set_invoker(BridgeInvoker invoker);
  void set_page_emit_handler(PageEmitHandler handler);
  void set_control_handler(ControlHandler handler);
  void set_window_operation_handler(WindowOperationHandler handler);

  // Listens on 127.0.0.1 with a random port; returns the port.
  net::NetResult<std::uint16_t> start();
  void stop();

  // Sends {event, payload} to every connected page, the payload's members in
  // the order they were built. Safe from any thread.
  void broadcast(const std::string& name, const nlohmann::ordered_json& payload);

  const std::string& token() const;
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Pages whose event socket is open.
  std::size_t connected_pages() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ql::app
