#pragma once
// The signed-in user's profile from the identity provider's user-info
// endpoint, for the front end's account view.

#include <optional>
#include <string>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"

namespace ql::cloud {
struct CloudServices;  // cloud/cloud_services.hpp
}  // namespace ql::cloud

namespace ql::auth {

// Six OpenID Connect standard claims; a missing or null one is none.
struct UserInfo {
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> preferred_username;
  std::optional<std::string> given_name;
  std::optional<std::string> family_name;
  std::optional<std::string> sub;
  bool operator==(const UserInfo&) const = default;
};

inline auto json_declaration(std::type_identity<UserInfo>) {
  using namespace json::decl;
  using U = UserInfo;
  return record<U>("UserInfo", field("email", &U::email), field("name", &U::name),
                   field("preferred_username", &U::preferred_username), field("given_name", &U::given_name),
                   field("family_name", &U::family_name), field("sub", &U::sub));
}

// The reply: all six keys in declaration order, a missing claim null.
nlohmann::ordered_json to_json(const UserInfo& info);

// In this order, each step able to end the call: stored tokens of another
// environment than `requested` ("Authentication error: logged into <stored>
// but requested <requested>. Please logout and login again.", nothing
// sent); a valid access token (its error text); one GET of the user-info
// endpoint with the Bearer token ("Failed to fetch user info: …"; "User
// info request failed with status <status text>" outside 2xx); the body
// read as UserInfo ("Failed to parse user info: …"). No retry; a 401 is
// reported like any other status. Logs no failure.
Task<Result<UserInfo>> fetch_user_info(const cloud::CloudServices& cloud, cloud::QuilloryEnvironment requested);

}  // namespace ql::auth

QL_JSON_EXTERN_RECORD(ql::auth::UserInfo);
