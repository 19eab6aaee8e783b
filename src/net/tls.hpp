#pragma once
// TLS set-up shared by the HTTP client, the WebSocket client and the local
// server. Certificate verification is always on: a client trusts the
// system's anchors plus any extra anchors it was given (tests hand in their
// throwaway test CA this way), and there is no switch to turn it off.

#include <memory>
#include <string>
#include <vector>

#include "net/net_error.hpp"

typedef struct ssl_ctx_st SSL_CTX;
namespace boost::asio::ssl {
class context;
}

namespace ql::net {

struct TlsTrust {
  // PEM certificates trusted in addition to the system's anchors.
  std::vector<std::string> extra_ca_pem;
};

// Where the system's trust anchors are, as OpenSSL finds them: the file
// and folder named by SSL_CERT_FILE and SSL_CERT_DIR when set, else
// OpenSSL's own defaults. The HTTP and the WebSocket client both trust
// exactly these (plus any extra anchors they are given).
struct TrustLocations {
  std::string file;  // empty when there is no readable file
  std::string dir;
};
TrustLocations system_trust_locations();

// Adds every certificate of every PEM text to the context's trust store.
NetResult<void> add_trust_anchors(SSL_CTX* ctx, const std::vector<std::string>& pem_texts);

// A client context: TLS 1.2 or later, the system anchors plus `trust`, peer
// verification on. The host name check is set per connection.
NetResult<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context(const TlsTrust& trust);

// A server context from a PEM certificate chain (leaf first) and its key.
NetResult<std::shared_ptr<boost::asio::ssl::context>> make_server_tls_context(const std::string& cert_chain_pem,
                                                                              const std::string& key_pem);

}  // namespace ql::net
