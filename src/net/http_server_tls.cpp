// The server's TLS connections.
#include "net/server_session.hpp"

namespace ql::net::detail {

void start_tls_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id, tcp::socket socket) {
  using Stream = beast::ssl_stream<beast::tcp_stream>;
  auto s = std::make_shared<ServerSession<Stream>>(state, id, beast::tcp_stream(std::move(socket)), *state->options.tls);
  state->track(id, s);
  asio::co_spawn(s->stream.get_executor(), run_server_session<Stream>(s), asio::detached);
}

}  // namespace ql::net::detail
