#pragma once
// The user's workspaces: the organisations the holder of the access token
// has a user row in, from the fixed GraphQL query "useGetMyUsers_Query".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::auth {

// The operation text, byte for byte (243 bytes).
extern const std::string_view kMyUsersQuery;
inline constexpr std::string_view kMyUsersOperation = "useGetMyUsers_Query";

struct OrganizationData {
  std::int64_t id = 0;
  std::string name;
  std::string segment_identifier;
  bool operator==(const OrganizationData&) const = default;
};
struct UserWorkspace {
  std::int64_t id = 0;
  OrganizationData organization;
  bool operator==(const UserWorkspace&) const = default;
};
// The reply's "data".
struct MyUsersResponse {
  std::vector<UserWorkspace> my_users;
  bool operator==(const MyUsersResponse&) const = default;
};

inline auto json_declaration(std::type_identity<OrganizationData>) {
  using namespace json::decl;
  using O = OrganizationData;
  return record<O>("OrganizationData", field("id", &O::id, required), field("name", &O::name, required),
                   field("segment_identifier", &O::segment_identifier, required));
}
inline auto json_declaration(std::type_identity<UserWorkspace>) {
  using namespace json::decl;
  using U = UserWorkspace;
  return record<U>("UserWorkspace", field("id", &U::id, required), field("organization", &U::organization, required));
}
inline auto json_declaration(std::type_identity<MyUsersResponse>) {
  using namespace json::decl;
  using R = MyUsersResponse;
  return record<R>("Response", field("my_users", &R::my_users, required));
}

// Logs, checks the stored tokens' environment (its text), takes a valid
// access token (its text), sends the query to the environment's Hasura
// endpoint without an organisation key and decodes the reply. Returns one
// organisation per membership, in the cloud's order; get_workspaces writes
// it as the JSON array of
// {"id", "name", "segment_identifier"} objects (fetch_workspaces' list,
// as the get_workspaces command replies it).
Task<Result<std::vector<OrganizationData>>> fetch_workspaces(const cloud::CloudServices& cloud,
                                                             cloud::QuilloryEnvironment environment);
Task<Result<nlohmann::ordered_json>> get_workspaces(const cloud::CloudServices& cloud,
                                                    cloud::QuilloryEnvironment environment);

}  // namespace ql::auth

QL_JSON_EXTERN_RECORD(ql::auth::MyUsersResponse);
