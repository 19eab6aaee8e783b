#include "app/auth_status.hpp"

namespace ql::app {

nlohmann::json auth_status(const TokenStore* tokens) {
  const nlohmann::json signed_out{{"authenticated", false}, {"environment", nullptr}};
  if (!tokens) return signed_out;
  auto environment = tokens->stored_tokens_environment();
  if (!environment) return signed_out;
  if (*environment != "production" && *environment != "staging" && *environment != "local") return signed_out;
  return nlohmann::json{{"authenticated", true}, {"environment", *environment}};
}

nlohmann::json get_auth_status(platform::AppHandle& app) {
  auto tokens = app.state.try_get<TokenStore>();
  return auth_status(tokens.get());
}

}  // namespace ql::app
