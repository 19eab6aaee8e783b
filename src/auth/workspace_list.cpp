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

Task<Result<nlohmann::ordered_json>> get_workspaces(const cloud::CloudServices& cloud,
                                                    cloud::QuilloryEnvironment environment) {
  QL_INFO("[GraphQL]", "Fetching workspaces (environment: {})", cloud::environment_name(environment));
  QL_CO_TRY(cloud::check_token_environment(cloud.environment, environment));
  auto token = QL_CO_TRY(co_await cloud::get_valid_access_token(cloud));
  QL_INFO("[GraphQL]", "Got access token");
  // No workspace applies to the list itself: no organisation key.
  auto reply = QL_CO_TRY(co_await cloud.graphql.request<MyUsersResponse>(
      cloud::GraphQlOperation{std::string(kMyUsersQuery), std::string(kMyUsersOperation)},
      cloud::GraphQlCredentials{environment, std::move(token), std::nullopt}));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& membership : reply.my_users) {
    nlohmann::ordered_json entry;
    entry["id"] = membership.organization.id;
    entry["name"] = membership.organization.name;
    entry["segment_identifier"] = membership.organization.segment_identifier;
    out.push_back(std::move(entry));
  }
  QL_INFO("[GraphQL]", "Got {} workspaces", out.size());
  co_return out;
}

}  // namespace ql::auth

QL_JSON_INSTANTIATE_RECORD(ql::auth::MyUsersResponse);
