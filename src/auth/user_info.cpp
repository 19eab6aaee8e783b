// Turns the stored sign-in into a profile with one HTTP GET, passing through environment check,
// token, request, status and body in turn. Each stage hands its failure back as an error and ends
// the coroutine, so a later stage can rely on the earlier ones. The JSON codec declared for
// UserInfo serves both directions: it decodes the reply and produces the JSON that to_json
// returns.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::user_info"
#include "auth/user_info.hpp"

#include <fmt/format.h>

#include "auth/identity_endpoints.hpp"
#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "core/logger.hpp"
#include "net/reason_phrase.hpp"

namespace ql::auth {
namespace {

// A profile is a few hundred bytes; a larger answer is not one.
constexpr std::size_t kUserInfoLimit = 1024 * 1024;
// The shared cloud client sets no overall limit; a profile that does not
// come within this is not coming.
constexpr std::chrono::seconds kUserInfoTimeout{30};

}  // namespace

// Writes through the codec and parses the text back, so the keys and their order come from
// json_declaration alone.
nlohmann::ordered_json to_json(const UserInfo& info) { return nlohmann::ordered_json::parse(json::write(info)); }

Task<Result<UserInfo>> fetch_user_info(const cloud::CloudServices& cloud, cloud::QuilloryEnvironment requested) {
  QL_INFO("[Auth]", "Fetching user info (environment: {})", cloud::environment_name(requested));
  // Only a known, differing environment stops the call here; when none can be read it goes on, and
  // the token step decides.
  if (auto stored = cloud::stored_tokens_environment(cloud.environment); stored && *stored != requested)
    co_return fail(fmt::format("Authentication error: logged into {} but requested {}. Please logout and login again.",
                               cloud::environment_name(*stored), cloud::environment_name(requested)));
  auto token = QL_CO_TRY(co_await cloud::get_valid_access_token(cloud));

  net::HttpRequest request{.url = openid_userinfo_url(requested)};
  request.headers.add("Authorization", "Bearer " + token);
  request.total_timeout = std::chrono::duration_cast<net::Millis>(kUserInfoTimeout);
  auto response = co_await cloud.cloud_client(requested).send(std::move(request));
  if (!response) co_return fail(fmt::format("Failed to fetch user info: {}", response.error().message));
  if (response->status() < 200 || response->status() > 299)
    co_return fail(fmt::format("User info request failed with status {}", net::status_text(response->status())));
  // Reached only with a 2xx status: an error reply's body is not read, and its status alone makes
  // the text.
  auto body = co_await response->text(kUserInfoLimit);
  if (!body) co_return fail(fmt::format("Failed to parse user info: {}", body.error().message));
  auto info = json::read<UserInfo>(*body);
  if (!info) co_return fail(fmt::format("Failed to parse user info: {}", info.error().message));
  QL_INFO("[Auth]", "User info loaded");
  co_return std::move(*info);
}

}  // namespace ql::auth

QL_JSON_INSTANTIATE_RECORD(ql::auth::UserInfo);
