#pragma once
// Who a cloud request is made as. The sign-in subsystem owns the signed-in
// user's tokens and hands out access tokens through AccessTokens, which the
// program puts in the cloud services record (cloud_services.hpp); every
// cloud client obtains its token here, right before each request:
//
//   get_valid_access_token(cloud)            a token valid now (refreshed
//                                            first when it has run out)
//   refresh_rejected_access_token(cloud, t)  after the cloud refused `t`
//                                            (401, or a refused WebSocket
//                                            upgrade): the token to retry
//                                            with, once
//   resolve_cloud_auth_context(cloud, ...)   the environment, a token issued
//                                            for it and the workspace of one
//                                            workspace-scoped request
//
// Nothing is cached here: every call asks the token provider and reads the
// settings afresh.
//
// Two resolvers answer "who, where and for which workspace", for two kinds
// of caller, and stay apart because their callers need different answers:
// - resolve_cloud_auth_context (here) serves the core's own cloud clients
//   (speech, credits, capture coordination, uploads): the workspace is the
//   one the settings select, and a failure is a CloudResult kind the client
//   retries or maps (NotAuthenticated, ApiError, ...).
// - auth::resolve_workspace_context (auth/workspace_context.hpp) serves the
//   front end's workspace commands: the workspace and environment come
//   from the command's own "context" (CloudWorkspaceContext,
//   cloud/workspace_context.hpp), and a signed-out user is an answer of its
//   own (the command's signed-out form) rather than an error.

#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_error.hpp"
#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"

namespace ql::cloud {

struct CloudServices;  // cloud_services.hpp

// The error text of every token operation when nobody is signed in.
inline constexpr std::string_view kNotAuthenticatedText = "Not authenticated";

// The sign-in subsystem's access-token provider. Safe for concurrent use by
// multiple tasks.
class AccessTokens {
 public:
  virtual ~AccessTokens() = default;
  // The stored access token when it is still valid, else a refreshed one.
  // Fails with exactly kNotAuthenticatedText when no tokens are stored, and
  // with another text when they cannot be read or refreshed.
  virtual Task<Result<std::string>> get_valid_access_token() = 0;
  // The token to retry a refused request with: the stored one when another
  // caller has rotated it since `rejected` was handed out, else a freshly
  // refreshed one. The error text of a failed refresh otherwise.
  virtual Task<Result<std::string>> refresh_rejected_access_token(std::string rejected) = 0;
};

// Through the record's AccessTokens; kNotAuthenticatedText when its slot is
// empty.
Task<Result<std::string>> get_valid_access_token(const CloudServices& cloud);
Task<Result<std::string>> refresh_rejected_access_token(const CloudServices& cloud, std::string rejected);

// The credentials of one workspace-scoped request to the Quillory cloud. The
// caller sends "Authorization: Bearer <access_token>" and
// "x-quillory-organization-key: <workspace_id>" to api_base_url(environment)
// or ws_base_url(environment), through shared_http_client(environment).
struct CloudAuthContext {
  std::string access_token;  // never logged
  std::string workspace_id;
  QuilloryEnvironment environment = QuilloryEnvironment::Production;
};

// In this order, each step able to end the call:
//  1. the environment: local when use_local_environment(), else staging
//     when `use_staging`, else production;
//  2. when the stored tokens name another environment: ApiError
//     "Environment mismatch: logged into <stored> but requesting
//     <requested>", before any token is fetched (no stored tokens: no check);
//  3. a valid access token; any failure is NotAuthenticated (its text is
//     dropped);
//  4. the workspace: `workspace_override` as given (not trimmed, may be
//     empty), else require_selected_workspace(), whose ApiError is
//     returned unchanged.
// Logs nothing.
Task<CloudResult<CloudAuthContext>> resolve_cloud_auth_context(const CloudServices& cloud, bool use_staging,
                                                               std::optional<std::string> workspace_override);

}  // namespace ql::cloud
