#pragma once
// One request to a workspace REST resource for the workspace commands: the
// address under "/v3/rest/", the form-encoded query, the two authorisation
// headers, an optional JSON body, and a total time limit on the cloud services record's clock
// that covers the reply's head and body (a cloud that stops answering
// cannot hold a command forever).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "cloud/workspace_requests.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "net/form_query.hpp"

namespace ql::workspace {

// The bound of every such GET unless a command names its own.
inline constexpr std::chrono::seconds kWorkspaceRestLimit{30};

struct WorkspaceRestReply {
  std::uint16_t status = 0;
  // The whole body, or why it could not be read.
  Result<std::string> body;
};

// The body, or empty when it could not be read (for messages that quote it).
inline std::string_view body_or_empty(const WorkspaceRestReply& reply) {
  return reply.body ? std::string_view(*reply.body) : std::string_view();
}

// The reply, or the transport's description when none arrived (not sent,
// refused, or nothing within `limit`).
Task<Result<WorkspaceRestReply>> get_workspace_rest(const cloud::CloudServices& cloud,
                                                    const cloud::WorkspaceRequestContext& context, std::string path,
                                                    net::FormPairs query, Duration limit = kWorkspaceRestLimit);

// Sends `request` as given (its method, address, body and headers) with the
// two authorisation headers added, under the same total limit: for the
// commands that write, and for addresses outside "/v3/rest/".
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context,
                                                     net::HttpRequest request, Duration limit = kWorkspaceRestLimit);
// The same for `method` on "/v3/rest/<path>", with a JSON body when
// `json_body` is given (the Collection writes: folder items, sharing).
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context,
                                                     std::string method, std::string path,
                                                     std::optional<std::string> json_body,
                                                     Duration limit = kWorkspaceRestLimit);

// Any method, with a JSON body when `json_body` holds one (sent with its
// content type).
Task<Result<WorkspaceRestReply>> send_workspace_rest(const cloud::CloudServices& cloud,
                                                     const cloud::WorkspaceRequestContext& context, std::string method,
                                                     std::string path, net::FormPairs query,
                                                     std::optional<std::string> json_body,
                                                     Duration limit = kWorkspaceRestLimit);

inline bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace ql::workspace
