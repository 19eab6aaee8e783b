#include "cloud/endpoints.hpp"

#include <mutex>
#include <shared_mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

#include "core/text.hpp"

namespace ql::cloud {
namespace {

struct HostSlot {
  std::shared_mutex mutex;
  CloudHosts hosts;
};

HostSlot& host_slot() {
  static HostSlot slot;
  return slot;
}

// Replaced only as a whole; readers copy it out and let go of the lock at
// once, so no lock is held across a request.
struct OverrideSlot {
  std::shared_mutex mutex;
  std::optional<std::string> base;
};

OverrideSlot& override_slot() {
  static OverrideSlot slot;
  return slot;
}

// Trims Unicode white space, drops every trailing "/", trims again.
std::string_view trim_base(std::string_view text) {
  text = text::trim_white_space(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text::trim_white_space(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_loopback_host(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4: return (url.host_ipv4_address().to_uint() >> 24) == 127;
    case boost::urls::host_type::ipv6: return url.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: {
      auto host = ascii_lower(url.host());
      return host == "localhost" || host == "localhost.";
    }
    default: return false;
  }
}

// The host as written in `base` ("scheme://[user@]host[:port][/...]"), read
// without the URL parser: the parser takes the address at the start of a
// longer name ("127.0.0.1.example.test") for that address, so what it
// judges is checked against the text itself.
bool host_text_is_loopback(std::string_view base) {
  auto start = base.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view rest = base.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return rest.find(']') != std::string_view::npos;  // an IPv6 literal: the parser's
  rest = rest.substr(0, rest.find(':'));
  const auto host = ascii_lower(rest);
  if (host == "localhost" || host == "localhost.") return true;
  // A dotted IPv4 address and nothing else.
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

std::string_view default_port(std::string_view scheme) {
  if (text::equals_ignore_ascii_case(scheme, "https") || text::equals_ignore_ascii_case(scheme, "wss")) return "443";
  if (text::equals_ignore_ascii_case(scheme, "http") || text::equals_ignore_ascii_case(scheme, "ws")) return "80";
  return {};
}

std::string https(std::string_view host) { return fmt::format("https://{}", host); }

}  // namespace

CloudHosts cloud_hosts() {
  auto& slot = host_slot();
  std::shared_lock lock(slot.mutex);
  return slot.hosts;
}

void set_cloud_hosts(CloudHosts hosts) {
  auto& slot = host_slot();
  std::unique_lock lock(slot.mutex);
  slot.hosts = std::move(hosts);
}

ScopedCloudHosts::ScopedCloudHosts(CloudHosts hosts) : previous_(cloud_hosts()) { set_cloud_hosts(std::move(hosts)); }
ScopedCloudHosts::~ScopedCloudHosts() { set_cloud_hosts(std::move(previous_)); }

Result<std::optional<std::string>> normalize_local_api_base(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto trimmed = trim_base(*text);
  if (trimmed.empty()) return std::nullopt;
  auto separator = trimmed.find("://");
  if (separator == std::string_view::npos) return "https://" + std::string(trimmed);

  auto scheme = ascii_lower(trimmed.substr(0, separator));
  std::string base = scheme + std::string(trimmed.substr(separator));
  if (scheme == "https") return base;
  if (scheme != "http")
    return fail(fmt::format("The local API base must be an http or https address, not \"{}\"",
                            trimmed.substr(0, separator)));
  auto url = boost::urls::parse_uri(base);
  if (!url || !url->has_authority() || !is_loopback_host(*url) || !host_text_is_loopback(base))
    return fail("The local API base may use plain http only for this computer (localhost, 127.0.0.1 or ::1); "
                "use https for any other host");
  return base;
}

Result<void> set_local_api_base_override(std::optional<std::string_view> text) {
  auto base = QL_TRY(normalize_local_api_base(text));
  auto& slot = override_slot();
  std::unique_lock lock(slot.mutex);
  slot.base = std::move(base);
  return {};
}

std::optional<std::string> local_api_base_override() {
  auto& slot = override_slot();
  std::shared_lock lock(slot.mutex);
  return slot.base;
}

ScopedLocalApiBaseOverride::ScopedLocalApiBaseOverride() : previous_(local_api_base_override()) {}
ScopedLocalApiBaseOverride::~ScopedLocalApiBaseOverride() {
  auto& slot = override_slot();
  std::unique_lock lock(slot.mutex);
  slot.base = std::move(previous_);
}

std::optional<std::string> local_service_base(std::string_view service) {
  auto base = local_api_base_override();
  if (!base) return std::nullopt;
  auto url = boost::urls::parse_uri(*base);
  if (!url || !url->has_authority() || url->encoded_host().empty()) return base;

  std::string_view host(url->encoded_host().data(), url->encoded_host().size());
  auto dot = host.find('.');
  auto first_label = host.substr(0, dot);
  auto dash = first_label.find('-');
  if (dash == std::string_view::npos) return base;

  std::string derived = fmt::format("{}://{}{}", url->scheme(), service, first_label.substr(dash));
  if (dot != std::string_view::npos) derived += host.substr(dot);
  std::string_view port(url->port().data(), url->port().size());
  if (url->has_port() && !port.empty() && port != default_port(url->scheme())) derived += fmt::format(":{}", port);
  return derived;
}

std::string api_base_url(QuilloryEnvironment environment) {
  switch (environment) {
    case QuilloryEnvironment::Production: return https(cloud_hosts().api_production);
    case QuilloryEnvironment::Staging: return https(cloud_hosts().api_staging);
    case QuilloryEnvironment::Local: break;
  }
  if (auto local = local_service_base("api")) return *local;
  return https(cloud_hosts().api_local);
}

std::string ws_base_url(QuilloryEnvironment environment) {
  switch (environment) {
    case QuilloryEnvironment::Production: return "wss://" + cloud_hosts().api_production;
    case QuilloryEnvironment::Staging: return "wss://" + cloud_hosts().api_staging;
    case QuilloryEnvironment::Local: break;
  }
  auto local = local_service_base("api");
  if (!local) return "wss://" + cloud_hosts().api_local;
  std::string_view base = *local;
  if (base.starts_with("https://")) return "wss://" + std::string(base.substr(8));
  if (base.starts_with("http://")) return "ws://" + std::string(base.substr(7));
  return *local;
}

std::optional<std::string> local_hasura_graphql_url() {
  auto local = local_service_base("api");
  if (!local) return std::nullopt;
  return *local + "/v1/graphql";
}

std::string hasura_graphql_url(QuilloryEnvironment environment) { return api_base_url(environment) + "/v1/graphql"; }

std::string custom_graphql_url(QuilloryEnvironment environment) {
  switch (environment) {
    case QuilloryEnvironment::Production: return https(cloud_hosts().custom_graphql_production) + "/graphql";
    case QuilloryEnvironment::Staging: return https(cloud_hosts().custom_graphql_staging) + "/graphql";
    case QuilloryEnvironment::Local: break;
  }
  return hasura_graphql_url(QuilloryEnvironment::Local);
}

std::string identity_provider_base(QuilloryEnvironment environment) {
  switch (environment) {
    case QuilloryEnvironment::Production: return https(cloud_hosts().auth_production);
    case QuilloryEnvironment::Staging: return https(cloud_hosts().auth_staging);
    case QuilloryEnvironment::Local: break;
  }
  if (auto local = local_service_base("auth")) return *local;
  return https(cloud_hosts().auth_local);
}

}  // namespace ql::cloud
