/*
 * Turns a URL into the address to connect to, and builds URLs from parts. resolve_endpoint parses
 * the URL, then picks connect_host and connect_port from process-wide settings: the override
 * table, a catch-all port and a refusal flag. The table sits behind a shared mutex and the other
 * two are atomics, so they can change while requests are being resolved. Only the connect fields
 * are redirected; host and port keep what the URL says. UrlBuilder just collects parts until
 * build(), which parses the base, encodes the parts and reports a bad base.
 */
#include "net/endpoint.hpp"

#include <algorithm>
#include <map>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <fmt/format.h>

#include "net/headers.hpp"

namespace ql::net {

namespace {

struct EndpointOverrideTable {
  std::shared_mutex mutex;
  std::map<std::string, std::uint16_t> ports;  // lower-case host
};

// The static is built on first use, so an override can be set even while other globals are still
// being initialised.
EndpointOverrideTable& endpoint_table() {
  static EndpointOverrideTable table;
  return table;
}

// The table is keyed by this form, so set, clear and find all go through it; otherwise
// "API.example" and "api.example" would be two entries.
std::string endpoint_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::atomic<bool>& outside_hosts_refused_flag() {
  static std::atomic<bool> refused{false};
  return refused;
}

// 0: off.
std::atomic<std::uint16_t>& outside_hosts_port() {
  static std::atomic<std::uint16_t> port{0};
  return port;
}

bool is_loopback_host(std::string_view host) {
  const std::string lower = endpoint_lower(host);
  return lower == "localhost" || lower == "::1" || lower.starts_with("127.");
}

std::uint16_t endpoint_default_port(std::string_view scheme) {
  return (scheme == "https" || scheme == "wss") ? 443 : 80;
}

}  // namespace

void set_endpoint_override(std::string host, std::uint16_t loopback_port) {
  auto& t = endpoint_table();
  std::unique_lock lock(t.mutex);
  t.ports[endpoint_lower(host)] = loopback_port;
}

void clear_endpoint_override(std::string_view host) {
  auto& t = endpoint_table();
  std::unique_lock lock(t.mutex);
  t.ports.erase(endpoint_lower(host));
}

std::optional<std::uint16_t> endpoint_override(std::string_view host) {
  auto& t = endpoint_table();
  std::shared_lock lock(t.mutex);
  auto it = t.ports.find(endpoint_lower(host));
  if (it == t.ports.end()) return std::nullopt;
  return it->second;
}

void set_outside_hosts_refused(bool refused) { outside_hosts_refused_flag().store(refused); }

// 0 stands for off in the atomic, so passing 0 has the same effect as passing nullopt.
void set_outside_hosts_sent_to(std::optional<std::uint16_t> loopback_port) {
  outside_hosts_port().store(loopback_port.value_or(0));
}

std::optional<std::uint16_t> outside_hosts_sent_to() {
  const std::uint16_t port = outside_hosts_port().load();
  if (port == 0) return std::nullopt;
  return port;
}

std::vector<std::pair<std::string, std::uint16_t>> endpoint_overrides() {
  auto& t = endpoint_table();
  std::shared_lock lock(t.mutex);
  return {t.ports.begin(), t.ports.end()};
}

// host_ must be initialised before previous_, which reads it, and the old port is read before the
// new one is written. Nested overrides of one host must end in reverse order, or the wrong port is
// left in place.
ScopedEndpointOverride::ScopedEndpointOverride(std::string host, std::uint16_t loopback_port)
    : host_(std::move(host)), previous_(endpoint_override(host_)) {
  set_endpoint_override(host_, loopback_port);
}

ScopedEndpointOverride::~ScopedEndpointOverride() {
  if (previous_)
    set_endpoint_override(host_, *previous_);
  else
    clear_endpoint_override(host_);
}

// A ":" in the host marks an IPv6 address, which needs its brackets back: "::1" with http and port
// 8080 gives "[::1]:8080", while "example.com" with https and port 443 gives the bare name.
std::string Endpoint::host_header() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != endpoint_default_port(scheme)) h += fmt::format(":{}", port);
  return h;
}

NetResult<Endpoint> resolve_endpoint(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return net_fail(NetErrorKind::InvalidRequest, fmt::format("invalid URL: {}", url_for_log(url)));
  Endpoint e;
  e.scheme = endpoint_lower(parsed->scheme());
  if (e.scheme != "http" && e.scheme != "https" && e.scheme != "ws" && e.scheme != "wss")
    return net_fail(NetErrorKind::InvalidRequest, fmt::format("unsupported URL scheme: {}", e.scheme));
  e.tls = e.scheme == "https" || e.scheme == "wss";
  // encoded_host() would keep the brackets around an IPv6 address, and Endpoint::host is held
  // without them.
  if (parsed->host_type() == boost::urls::host_type::ipv6)
    e.host = std::string(parsed->encoded_host_address());
  else
    e.host = std::string(parsed->encoded_host());
  if (e.host.empty()) return net_fail(NetErrorKind::InvalidRequest, fmt::format("URL has no host: {}", url_for_log(url)));
  if (parsed->has_port()) {
    // port_number() is also 0 when the digits do not fit in 16 bits, so ":70000" is turned down
    // here along with ":" and ":0".
    if (parsed->port().empty() || parsed->port_number() == 0)
      return net_fail(NetErrorKind::InvalidRequest, fmt::format("invalid port in URL: {}", url_for_log(url)));
    e.port = parsed->port_number();
  } else {
    e.port = endpoint_default_port(e.scheme);
  }
  e.target = std::string(parsed->encoded_path());
  if (e.target.empty()) e.target = "/";
  // has_query() is true for a query that is present but empty, so "/a?" keeps its "?".
  if (parsed->has_query()) {
    e.target += "?";
    e.target += std::string(parsed->encoded_query());
  }
  const std::uint16_t catch_all = outside_hosts_port().load();
  // The order decides: an override wins even for a loopback name, then comes the catch-all, then
  // the refusal. While a catch-all is set, the refusal therefore has no effect.
  if (auto port = endpoint_override(e.host)) {
    e.connect_host = "127.0.0.1";
    e.connect_port = *port;
  } else if (catch_all != 0 && !is_loopback_host(e.host)) {
    e.connect_host = "127.0.0.1";
    e.connect_port = catch_all;
  } else if (outside_hosts_refused_flag().load() && !is_loopback_host(e.host)) {
    return net_fail(NetErrorKind::Connect, fmt::format("outside hosts are refused in this process: {}", e.host));
  } else {
    e.connect_host = e.host;
    e.connect_port = e.port;
  }
  return e;
}

UrlBuilder::UrlBuilder(std::string_view base) : base_(base) {}

UrlBuilder& UrlBuilder::segment(std::string_view segment) {
  segments_.emplace_back(segment);
  return *this;
}

// Empty pieces are skipped, so "/a//b/" adds "a" and "b" and the trailing "/" is lost.
// segment(""), by contrast, does add an empty segment.
UrlBuilder& UrlBuilder::path(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!piece.empty()) segments_.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return *this;
}

UrlBuilder& UrlBuilder::query(std::string_view name, std::string_view value) {
  params_.emplace_back(name, value);
  return *this;
}

NetResult<std::string> UrlBuilder::build() const {
  auto parsed = boost::urls::parse_absolute_uri(base_);
  if (!parsed) return net_fail(NetErrorKind::InvalidRequest, fmt::format("invalid base URL: {}", url_for_log(base_)));
  boost::urls::url u(*parsed);
  auto segs = u.segments();
  // A trailing "/" on the base leaves an empty last segment; drop it so the
  // first appended segment does not follow an empty one.
  if (!segments_.empty() && !segs.empty() && segs.back().empty()) segs.pop_back();
  // push_back encodes as it stores: a "/" inside a segment becomes "%2F" and does not split it.
  // The parameters below are encoded as well and follow those the base already has.
  for (const auto& s : segments_) segs.push_back(s);
  auto params = u.params();
  for (const auto& [name, value] : params_) params.append({name, value});
  return std::string(u.buffer());
}

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

}  // namespace ql::net
