/*
 * Builds the TLS contexts for outgoing connections and for the local server, turning OpenSSL and
 * Asio failures into Tls errors. A client context takes its trust from one certificate store: the
 * system locations are loaded first, then the caller's PEM texts are added to it. A server context
 * loads its chain, then its key, then checks the pair. Either context is handed out only after
 * every checked step has passed.
 */
#include "net/tls.hpp"

#include <unistd.h>

#include <cstdlib>

#include <boost/asio/ssl/context.hpp>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ql::net {

namespace {

std::string tls_last_openssl_error() {
  unsigned long code = ERR_get_error();
  // Takes the oldest queued error, then empties the queue so that leftovers are not blamed on a
  // later call.
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

TrustLocations system_trust_locations() {
  auto from_env = [](const char* variable, const char* fallback) {
    // A variable set to an empty string counts as unset, so the fallback path is used.
    const char* set = std::getenv(variable);
    return std::string(set && *set ? set : fallback);
  };
  TrustLocations where{from_env(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
                       from_env(X509_get_default_cert_dir_env(), X509_get_default_cert_dir())};
  // An unreadable file would make loading the locations fail as a whole; with an empty name the
  // client context passes null and relies on the folder alone.
  if (::access(where.file.c_str(), R_OK) != 0) where.file.clear();
  return where;
}

NetResult<void> add_trust_anchors(SSL_CTX* ctx, const std::vector<std::string>& pem_texts) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const auto& pem : pem_texts) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return net_fail(NetErrorKind::Tls, "cannot read trust anchor: out of memory");
    int added = 0;
    // Ends at the first block that does not parse, keeping the certificates before it. The store
    // holds its own reference, so each one is freed here.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      // A certificate already in the store is not an error.
      if (X509_STORE_add_cert(store, cert) != 1) ERR_clear_error();
      X509_free(cert);
      ++added;
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the PEM text reads as an error
    // Duplicates count too: a text whose only certificate is already in the store gives 1 and
    // passes.
    if (added == 0) return net_fail(NetErrorKind::Tls, "trust anchor holds no PEM certificate");
  }
  return {};
}

NetResult<std::shared_ptr<boost::asio::ssl::context>> make_client_tls_context(const TlsTrust& trust) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  // The same anchors as the HTTP client's.
  const auto anchors = system_trust_locations();
  if (SSL_CTX_load_verify_locations(ctx->native_handle(), anchors.file.empty() ? nullptr : anchors.file.c_str(),
                                    anchors.dir.c_str()) != 1)
    return net_fail(NetErrorKind::Tls, fmt::format("cannot load the system trust anchors: {}", tls_last_openssl_error()));
  boost::system::error_code ec;
  // Without this, a client handshake would go through even with an untrusted chain.
  ctx->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return net_fail(NetErrorKind::Tls, fmt::format("cannot turn on verification: {}", ec.message()));
  if (auto r = add_trust_anchors(ctx->native_handle(), trust.extra_ca_pem); !r) return std::unexpected(r.error());
  return ctx;
}

NetResult<std::shared_ptr<boost::asio::ssl::context>> make_server_tls_context(const std::string& cert_chain_pem,
                                                                              const std::string& key_pem) {
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  boost::system::error_code ec;
  ctx->use_certificate_chain(boost::asio::buffer(cert_chain_pem), ec);
  if (ec) return net_fail(NetErrorKind::Tls, fmt::format("cannot use the certificate chain: {}", ec.message()));
  ctx->use_private_key(boost::asio::buffer(key_pem), ssl::context::pem, ec);
  if (ec) return net_fail(NetErrorKind::Tls, fmt::format("cannot use the private key: {}", ec.message()));
  // Both PEM texts can parse and still not belong together; this fails at set-up instead of during
  // handshakes.
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
    return net_fail(NetErrorKind::Tls, fmt::format("key does not match the certificate: {}", tls_last_openssl_error()));
  return ctx;
}

}  // namespace ql::net
