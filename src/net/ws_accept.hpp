#pragma once
// Internal to the net library: completes a server-side WebSocket upgrade on
// an accepted stream (plain or TLS) and hands back the connection.

#include <memory>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/net_stream.hpp"
#include "net/websocket.hpp"

namespace ql::net::detail {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// `keep_alive` is held as long as the connection (the TLS context).
Task<NetResult<WebSocket>> accept_server_websocket(NetStream stream, const UpgradeRequest& request,
                                                   Headers response_headers, WsOptions options,
                                                   std::shared_ptr<void> keep_alive);

}  // namespace ql::net::detail
