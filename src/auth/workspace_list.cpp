// Lists the organisations behind the signed-in user's memberships, as typed values or as JSON.
// fetch_workspaces does the work: environment check, token, GraphQL request, then the
// organisations lifted out of the reply; QL_CO_TRY ends it at the first failure. get_workspaces
// only wraps it and converts the result.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::graphql"
#include "auth/workspace_list.hpp"

#include "cloud/auth_context.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/graphql.hpp"
#include "core/logger.hpp"

namespace ql::auth {

const std::string_view kMyUsersQuery =
    "\n"
    "        query useGetMyUsers_Query {\n"
    "            my_users {\n"
    "                id\n"
    "                organization {\n"
    "                    id\n"
    "                    name\n"
    "                    segment_identifier\n"
    "                }\n"
    "            }\n"
    "        }\n"
    "    ";

Task<Result<std::vector<OrganizationData>>> fetch_workspaces(const cloud::CloudServices& cloud,
                                                             cloud::QuilloryEnvironment environment) {
  QL_INFO("[GraphQL]", "Fetching workspaces (environment: {})", cloud::environment_name(environment));
  // Comes before the token is fetched, so a mismatch costs neither a token nor a query.
  QL_CO_TRY(cloud::check_token_environment(cloud.environment, environment));
  auto token = QL_CO_TRY(co_await cloud::get_valid_access_token(cloud));
  QL_INFO("[GraphQL]", "Got access token");
  // No workspace applies to the list itself: no organisation key.
  auto reply = QL_CO_TRY(co_await cloud.graphql.request<MyUsersResponse>(
      cloud::GraphQlOperation{std::string(kMyUsersQuery), std::string(kMyUsersOperation)},
      cloud::GraphQlCredentials{environment, std::move(token), std::nullopt}));
  std::vector<OrganizationData> out;
  out.reserve(reply.my_users.size());
  // Moves each organisation out and drops the membership's own id. Nothing is merged: two
  // memberships in one organisation give two entries.
  for (auto& membership : reply.my_users) out.push_back(std::move(membership.organization));
  QL_INFO("[GraphQL]", "Got {} workspaces", out.size());
  co_return out;
}

Task<Result<nlohmann::ordered_json>> get_workspaces(const cloud::CloudServices& cloud,
                                                    cloud::QuilloryEnvironment environment) {
  auto workspaces = QL_CO_TRY(co_await fetch_workspaces(cloud, environment));
  // An empty list is a success and becomes an empty JSON array.
  co_return nlohmann::ordered_json::parse(json::write(workspaces));
}

}  // namespace ql::auth

QL_JSON_INSTANTIATE_RECORD(ql::auth::MyUsersResponse);
