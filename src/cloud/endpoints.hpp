#pragma once
// Every cloud address of each environment, built in one place: the API base
// (REST under "/v3/rest/"), the WebSocket base, the Hasura and custom
// GraphQL endpoints and the identity provider's base; and the local API
// base override that the local environment's addresses follow.
//
// The hosts are the program's own configuration (cloud_hosts()); tests
// replace them with ScopedCloudHosts or, more often, point the real hosts at
// a loopback fake with net::ScopedEndpointOverride.
//
// None of these functions fails or performs input or output; each reads the
// override afresh, so a change takes effect at the next call. Safe for
// concurrent use by multiple threads.

#include <optional>
#include <string>
#include <string_view>

#include "cloud/environment.hpp"
#include "core/error.hpp"

namespace ql::cloud {

// Host names (no scheme, no trailing "/"). Production hosts are the service
// name alone as their first label; staging and the default local stack add
// "-" and the environment's name, the shape the local derivation rewrites.
struct CloudHosts {
  std::string api_production = "api.quillory.com";
  std::string api_staging = "api-staging.quillory.com";
  std::string api_local = "api-local.quillory.com";
  std::string custom_graphql_production = "graphql.quillory.com";
  std::string custom_graphql_staging = "graphql-staging.quillory.com";
  std::string auth_production = "auth.quillory.com";
  std::string auth_staging = "auth-staging.quillory.com";
  std::string auth_local = "auth-local.quillory.com";
};

// The hosts in use (a copy).
CloudHosts cloud_hosts();
// Replaces the hosts in use.
void set_cloud_hosts(CloudHosts hosts);

// Puts `hosts` in place for its lifetime and restores the previous ones.
class ScopedCloudHosts {
 public:
  explicit ScopedCloudHosts(CloudHosts hosts);
  ~ScopedCloudHosts();
  ScopedCloudHosts(const ScopedCloudHosts&) = delete;
  ScopedCloudHosts& operator=(const ScopedCloudHosts&) = delete;

 private:
  CloudHosts previous_;
};

// ---- the local API base override ----

// The override that `text` gives: trimmed, every trailing "/" removed,
// trimmed again; empty gives none; "https://" put in front when it holds no
// "://"; the scheme lower-cased. Refused (error text, nothing changes):
// a scheme other than http and https, and plain http to a host that is not
// a loopback name or address (localhost, 127.0.0.0/8, ::1) — a local stack
// on another machine is reached over https only.
Result<std::optional<std::string>> normalize_local_api_base(std::optional<std::string_view> text);
// Normalises `text` and replaces the process-wide override; on refusal the
// override keeps its value and the reason is returned.
Result<void> set_local_api_base_override(std::optional<std::string_view> text);
// The override in use (normalised), when one is set.
std::optional<std::string> local_api_base_override();

// Puts the override back as it was when the scope began (for tests).
class ScopedLocalApiBaseOverride {
 public:
  ScopedLocalApiBaseOverride();
  ~ScopedLocalApiBaseOverride();
  ScopedLocalApiBaseOverride(const ScopedLocalApiBaseOverride&) = delete;
  ScopedLocalApiBaseOverride& operator=(const ScopedLocalApiBaseOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The base of one service of the local stack ("api", "auth"), derived from
// the override; none when no override is set. When the override's host has
// a first label holding "-" (api-dev7.x.y), the result is the scheme, "://",
// the service word and that label from its first "-" on (auth-dev7), the
// rest of the host, and ":port" when the port is not the scheme's default;
// path, query and fragment are dropped. An override that does not parse,
// has no host, or whose first label has no "-" is returned unchanged.
std::optional<std::string> local_service_base(std::string_view service);
// The names other parts of the program know it by.
inline std::optional<std::string> local_service_base_url(std::string_view service) {
  return local_service_base(service);
}

// ---- addresses of an environment (no trailing "/") ----

// REST base: "https://" + API host; local: local_service_base("api"), else
// the default local API host.
std::string api_base_url(QuilloryEnvironment environment);
// WebSocket base on the same host as the REST base: "wss://" + API host;
// local with an override: the local API base with "https://" turned into
// "wss://" or "http://" into "ws://".
std::string ws_base_url(QuilloryEnvironment environment);
// The local API base + "/v1/graphql" when an override is set.
std::optional<std::string> local_hasura_graphql_url();
// api_base_url(environment) + "/v1/graphql".
std::string hasura_graphql_url(QuilloryEnvironment environment);
// "https://" + custom GraphQL host + "/graphql"; local has no custom
// endpoint and gets hasura_graphql_url(local).
std::string custom_graphql_url(QuilloryEnvironment environment);
// The identity provider's base: "https://" + sign-in host; local:
// local_service_base("auth"), else the default local sign-in host.
std::string identity_provider_base(QuilloryEnvironment environment);

}  // namespace ql::cloud
