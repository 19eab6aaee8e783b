// The server's plain connections.
#include "net/server_session.hpp"

namespace ql::net::detail {

void start_plain_session(std::shared_ptr<HttpServer::State> state, std::uint64_t id, tcp::socket socket) {
  using Stream = beast::tcp_stream;
  auto s = std::make_shared<ServerSession<Stream>>(state, id, std::move(socket));
  state->track(id, s);
  asio::co_spawn(s->stream.get_executor(), run_server_session<Stream>(s), asio::detached);
}

}  // namespace ql::net::detail
