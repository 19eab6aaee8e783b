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

}  // namespace ql::app
