#pragma once
// The per-run secret of a loopback server that the program runs for its own
// pages (the media route, the test bridge), and how a request shows it: in
// a header, or in the "token" query parameter where the page cannot set a
// header (a media element's address, a WebSocket). Never in a cookie: a
// browser sends those to every server on 127.0.0.1, whatever its port.

#include <optional>
#include <string>
#include <string_view>

#include "net/http_server.hpp"

namespace ql::app {

// A fresh random token of 32 hex digits; throws when the system has no
// random bytes to give.
std::string make_loopback_token();

// The value of the query parameter `name` of `request`, percent-decoded.
std::optional<std::string> loopback_query_param(const net::ServerRequest& request, std::string_view name);

// Whether `request` carries `token` in the header `header` or in the
// "token" query parameter. Compared in constant time.
bool loopback_token_matches(const net::ServerRequest& request, const std::string& token, std::string_view header);

}  // namespace ql::app
