#include "cloud/access_tokens.hpp"

namespace ql::cloud {

Task<Result<std::string>> get_valid_access_token(platform::AppHandle& app) {
  auto tokens = app.state.try_get<AccessTokens>();
  if (!tokens) co_return fail(std::string(kNotAuthenticatedText));
  co_return co_await tokens->get_valid_access_token();
}

}  // namespace ql::cloud
