#pragma once
// Where a request really goes, and how URLs are built.
//
// Each outside service is reached by its real base URL in the code. The one
// seam that tests use to point a service at a loopback fake is the endpoint
// override: while an override for a host is in place, every connection to
// that host (any port) goes to 127.0.0.1 on the given port instead. The
// request itself is unchanged: the Host header, TLS server name and
// certificate check still use the real host name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net_error.hpp"

namespace ql::net {

// ---- the loopback seam (process-wide, safe for concurrent use) ----

// Sends every connection to `host` (ASCII case ignored) to 127.0.0.1:`port`.
void set_endpoint_override(std::string host, std::uint16_t loopback_port);
void clear_endpoint_override(std::string_view host);
// The loopback port for `host`, when overridden.
std::optional<std::uint16_t> endpoint_override(std::string_view host);
// While on, a URL whose host is neither overridden nor a loopback name or
// address is refused (a Connect error) before any name is looked up: for
// test programs that call every command with made-up values, so nothing
// they do leaves the machine. Off by default.
void set_outside_hosts_refused(bool refused);
// While set, every connection to a host that is neither overridden nor a
// loopback name or address goes to 127.0.0.1 on `loopback_port` instead
// (before the refusal above): for a check that the program reaches no
// outside host, whose listener there sees every attempt. Off by default
// (nullopt).
void set_outside_hosts_sent_to(std::optional<std::uint16_t> loopback_port);
std::optional<std::uint16_t> outside_hosts_sent_to();
// Every override in place, as (host, port) pairs.
std::vector<std::pair<std::string, std::uint16_t>> endpoint_overrides();

// Puts an override in place for its lifetime and restores what was there
// before (tests leave the process as they found it).
class ScopedEndpointOverride {
 public:
  ScopedEndpointOverride(std::string host, std::uint16_t loopback_port);
  ~ScopedEndpointOverride();
  ScopedEndpointOverride(const ScopedEndpointOverride&) = delete;
  ScopedEndpointOverride& operator=(const ScopedEndpointOverride&) = delete;

 private:
  std::string host_;
  std::optional<std::uint16_t> previous_;
};

// ---- resolution ----

struct Endpoint {
  std::string scheme;     // "http", "https", "ws" or "wss"
  std::string host;       // as in the URL (IPv6 without brackets)
  std::uint16_t port = 0; // explicit or the scheme's default
  bool tls = false;
  std::string target;     // path and query, "/" when empty
  std::string connect_host;  // where the TCP connection goes
  std::uint16_t connect_port = 0;
  // "host" or "host:port" when the port is not the scheme's default.
  std::string host_header() const;
};

// Parses an absolute http(s) or ws(s) URL and applies the override seam.
NetResult<Endpoint> resolve_endpoint(std::string_view url);

// ---- URL building (percent-encoding through Boost.URL) ----

// Builds on a base URL: each segment() is one path segment, encoded as
// needed; path() appends a "/"-separated path whose segments are encoded one
// by one; query() appends an encoded name=value pair.
class UrlBuilder {
 public:
  // Fails (on build()) when `base` is not an absolute URL.
  explicit UrlBuilder(std::string_view base);
  UrlBuilder& segment(std::string_view segment);
  UrlBuilder& path(std::string_view path);
  UrlBuilder& query(std::string_view name, std::string_view value);
  NetResult<std::string> build() const;

 private:
  std::string base_;
  std::vector<std::string> segments_;
  std::vector<std::pair<std::string, std::string>> params_;
};

// `base` without trailing "/" + "/" + `path` without leading "/". Both
// sides are kept as given (the path is already encoded).
std::string join_url(std::string_view base, std::string_view path);

}  // namespace ql::net
