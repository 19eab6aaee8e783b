/*
 * Builds the parts of a cloud workspace request and picks the user's text for a failed GraphQL
 * call. One WorkspaceRequestContext supplies the environment for the address and the credentials
 * for the headers, so using the same context for both keeps them matched. Nothing is sent from
 * here.
 */
#include "cloud/workspace_requests.hpp"

#include <fmt/format.h>

#include "cloud/endpoints.hpp"

namespace ql::cloud {

std::string workspace_rest_url(const WorkspaceRequestContext& context, std::string_view path) {
  return workspace_rest_url(context.environment, path);
}

// A base of "host//" with the path "/notes" gives "host/v3/rest/notes". An empty path leaves the
// address ending in "/v3/rest/".
std::string workspace_rest_url(QuilloryEnvironment environment, std::string_view path) {
  std::string base = api_base_url(environment);
  while (!base.empty() && base.back() == '/') base.pop_back();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("{}/v3/rest/{}", base, path);
}

// Changes the caller's request in place and returns that same request, not a copy.
net::HttpRequest& authorize_workspace_request(net::HttpRequest& request, const WorkspaceRequestContext& context) {
  request.headers.add("Authorization", "Bearer " + context.access_token);
  request.headers.add("x-quillory-organization-key", context.organization_key);
  return request;
}

std::string graphql_error_message(std::string_view detail, QuilloryEnvironment environment) {
  // A case-sensitive search anywhere in the detail; the environment matters only once this text is
  // found.
  if (detail.find("webhook authentication request failed") == std::string_view::npos)
    return "Quillory request failed. Please try again.";
  if (environment == QuilloryEnvironment::Local)
    return "Local auth failed: Hasura could not authenticate via webhook. Start this qlapp worktree's auth-api target "
           "(`pnpm auth-api:dev`) with its generated local-stack environment, and ensure the worktree's Keycloak, "
           "Hasura, and Postgres services are running.";
  return fmt::format(
      "Authentication failed for the selected {} environment. Use a token issued by that environment "
      "(staging/prod) or switch environments and log in again.",
      environment_name(environment));
}

nlohmann::json ids_to_json_array(const std::vector<std::string>& ids) {
  // Starts as an explicit array, so an empty list gives [] and not the null of a default-built
  // JSON value.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}

}  // namespace ql::cloud
