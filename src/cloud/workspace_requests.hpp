#pragma once
// Building the requests of the cloud workspace commands: the address of a
// workspace REST resource under "/v3/rest/", its two authorisation headers,
// id lists as GraphQL variables, and the one text a user sees when a
// GraphQL call comes back with errors. Stateless; safe for concurrent use.

#include <string>
#include <string_view>
#include <vector>

#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "core/nlohmann.hpp"
#include "net/http_client.hpp"

namespace ql::cloud {

// A workspace command's resolved request context: the signed-in user's
// access token, the organisation key (the trimmed workspace id) and the
// environment.
struct WorkspaceRequestContext {
  std::string access_token;
  std::string organization_key;
  QuilloryEnvironment environment = QuilloryEnvironment::Production;

  // The client its REST requests go through: the environment's shared one.
  net::HttpClient http_client() const { return shared_http_client(environment); }
  bool operator==(const WorkspaceRequestContext&) const = default;
};

// "<API base>/v3/rest/<path>": the base of the context's environment
// without trailing "/", the path without leading "/", nothing else changed.
std::string workspace_rest_url(const WorkspaceRequestContext& context, std::string_view path);
// The same for an environment.
std::string workspace_rest_url(QuilloryEnvironment environment, std::string_view path);

// Adds "Authorization: Bearer <token>" (a credential: never logged) and
// "x-quillory-organization-key: <organisation key>". A value that may not
// stand in a header makes the request fail with a header error when sent.
net::HttpRequest& authorize_workspace_request(net::HttpRequest& request, const WorkspaceRequestContext& context);

// The text a user sees for the "errors" of a GraphQL reply (written as
// compact JSON): the local stack's or the environment's sign-in text when
// it holds "webhook authentication request failed", else "Quillory request
// failed. Please try again.". Never the detail itself.
std::string graphql_error_message(std::string_view detail, QuilloryEnvironment environment);

// A JSON array of the ids as JSON strings, in order (ids travel as strings,
// never as numbers).
nlohmann::json ids_to_json_array(const std::vector<std::string>& ids);

}  // namespace ql::cloud
