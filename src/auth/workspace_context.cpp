// Settles which workspace, token and environment a command uses, and words the failure of a
// workspace REST reply. resolve_workspace_context finishes its checks before it fetches a token
// and reports each end as an alternative of one variant. Both describe_rest_failure forms and
// rest_failure_detail draw on rest_message, so they agree on what counts as a usable message; the
// coroutine form only reads the body and delegates.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::workspace"
#include "auth/workspace_context.hpp"

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "core/logger.hpp"
#include "core/nlohmann.hpp"
#include "core/text.hpp"
#include "net/reason_phrase.hpp"

namespace ql::auth {
namespace {

constexpr std::size_t kRestMessageLimit = 240;

// The reply's "message": a string, or an array's strings joined.
std::optional<std::string> rest_message(std::string_view body) {
  // With exceptions turned off, malformed text gives a discarded value, so an HTML or empty body
  // ends as no message instead of a throw.
  auto tree = nlohmann::json::parse(body, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  auto it = tree.find("message");
  if (it == tree.end()) return std::nullopt;
  std::string message;
  if (it->is_string()) {
    message = it->get<std::string>();
  } else if (it->is_array()) {
    for (const auto& element : *it) {
      // Other element types are skipped: ["a", 5, "b"] gives "a, b". An empty array leaves the
      // message empty, which the blank check below turns into none.
      if (!element.is_string()) continue;
      if (!message.empty()) message += ", ";
      message += element.get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  if (text::is_blank(message)) return std::nullopt;
  return std::string(text::truncate_scalars(message, kRestMessageLimit));
}

}  // namespace

Task<WorkspaceContextOutcome> resolve_workspace_context(const cloud::CloudServices& cloud,
                                                        const cloud::CloudWorkspaceContext& context) {
  // Trimmed once, so the blank check and the returned context use the same value: " w1 " goes on
  // as "w1".
  const auto workspace = text::trim_white_space(context.workspace_id);
  if (workspace.empty()) co_return WorkspaceContextFailed{"A Quillory workspace is required"};
  const auto environment = cloud::environment_from_flags(context.use_staging, context.use_local);
  if (auto checked = cloud::check_token_environment(cloud.environment, environment); !checked)
    co_return WorkspaceContextFailed{std::move(checked.error().message)};
  auto token = co_await cloud::get_valid_access_token(cloud);
  if (!token) {
    if (token.error().message != cloud::kNotAuthenticatedText) QL_WARN("[Workspace]", "Authentication unavailable");
    co_return WorkspaceNotAuthenticated{};
  }
  co_return WorkspaceRequestContext{std::move(*token), std::string(workspace), environment};
}

std::optional<std::string> rest_failure_detail(std::string_view body) { return rest_message(body); }

std::string describe_rest_failure(std::uint16_t status, std::string_view body, std::string_view label) {
  // Decided before the body is parsed, so a message sent with a 401 does not show.
  if (status == 401) return "Quillory sign-in has expired";
  const auto message = rest_message(body);
  if (status == 403) return message ? "Permission denied: " + *message : std::string("Permission denied");
  if (message) return fmt::format("{} failed ({}): {}", label, net::status_text(status), *message);
  return fmt::format("{} failed ({})", label, net::status_text(status));
}

Task<std::string> describe_rest_failure(net::HttpResponse& reply, std::string_view label) {
  const auto status = reply.status();
  // Copied before the wait: the coroutine holds only the view, whose characters may be gone when
  // it resumes.
  const std::string owned_label(label);
  auto body = co_await reply.text();
  co_return describe_rest_failure(status, body ? std::string_view(*body) : std::string_view(), owned_label);
}

}  // namespace ql::auth
