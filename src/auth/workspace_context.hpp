#pragma once
// The workspace a front-end command acts for, resolved before it talks to
// the cloud, and the one text a failed workspace REST reply becomes.
//
// For the front end's workspace commands only: the workspace comes from the
// command's "context" and signed-out is an outcome, not a failure. The
// core's own cloud clients resolve theirs from the settings with
// cloud::resolve_cloud_auth_context instead (cloud/auth_context.hpp says
// why the two stay apart). cloud/workspace_context.hpp, by the same name,
// only declares the "context" record the commands receive.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/workspace_context.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::auth {

using cloud::WorkspaceRequestContext;

// No usable sign-in: the command answers in its own signed-out form.
struct WorkspaceNotAuthenticated {
  bool operator==(const WorkspaceNotAuthenticated&) const = default;
};
// The command fails with this text.
struct WorkspaceContextFailed {
  std::string message;
  bool operator==(const WorkspaceContextFailed&) const = default;
};
using WorkspaceContextOutcome =
    std::variant<WorkspaceRequestContext, WorkspaceNotAuthenticated, WorkspaceContextFailed>;

// In this order:
//  1. a workspaceId blank after trimming fails with "A Quillory workspace is
//     required" (nothing else is asked);
//  2. the environment from the context's flags (useLocal wins);
//  3. check_token_environment: stored tokens of another environment fail
//     with its text, before any token is fetched;
//  4. a valid access token: "Not authenticated" (nothing stored) and any
//     other failure (logged as the warning "[Workspace] Authentication
//     unavailable", without its text) are WorkspaceNotAuthenticated;
//  5. the context: the token, the trimmed workspaceId, the environment.
Task<WorkspaceContextOutcome> resolve_workspace_context(const cloud::CloudServices& cloud,
                                                        const cloud::CloudWorkspaceContext& context);

// The user's text for a workspace REST reply whose status the caller found
// unsuccessful, labelled with the operation ("Recording search"): 401
// "Quillory sign-in has expired"; 403 "Permission denied: <message>" or
// "Permission denied"; otherwise "<label> failed (<status text>):
// <message>" or "<label> failed (<status text>)". The message is the body's
// JSON "message" (a string, or the string elements of an array joined with
// ", "), none when blank, cut to its first 240 scalar values.
std::string describe_rest_failure(std::uint16_t status, std::string_view body, std::string_view label);
// The detail of such a reply: its body's JSON "message" as above, none
// when blank or missing.
std::optional<std::string> rest_failure_detail(std::string_view body);
// The same for a received reply, reading its body (an unreadable body
// counts as empty). Never fails.
Task<std::string> describe_rest_failure(net::HttpResponse& reply, std::string_view label);

}  // namespace ql::auth
