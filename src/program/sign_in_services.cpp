// Builds one token store and one access-token provider over it, then registers them under the
// types by which other code looks them up. The sign-in commands get an adapter that reaches the
// store through the provider, so a token they save lands in the store the provider was created
// with.
#define QL_LOG_TARGET "quillory_recorder_lib::program::auth"
#include "program/sign_in_services.hpp"

#include "auth/oauth.hpp"
#include "auth/token_provider.hpp"
#include "auth/token_store.hpp"
#include "cloud/http_clients.hpp"
#include "commands/neighbour_services.hpp"
#include "core/paths.hpp"

namespace ql::program {
namespace {

// The sign-in commands' view of the token store and provider.
class ProgramSignInTokens final : public commands::SignInTokens {
 public:
  explicit ProgramSignInTokens(std::shared_ptr<auth::AccessTokenProvider> provider) : provider_(std::move(provider)) {}

  Result<void> save_access_token_directly(const std::string& token, std::optional<bool> use_staging,
                                          std::optional<bool> use_local) override {
    return provider_->store()->save_access_token_directly(token, use_staging, use_local);
  }
  Task<bool> has_valid_access_token() override {
    // Reports only whether a token came back; the token itself is not passed on to the command.
    auto token = co_await provider_->get_valid_access_token();
    co_return token.has_value();
  }

 private:
  std::shared_ptr<auth::AccessTokenProvider> provider_;
};

}  // namespace

void manage_sign_in(StateRegistry& registry, Runtime& runtime, std::shared_ptr<platform::CredentialStore> credentials) {
  // The data folder is given as a function, so it is not looked up at this point.
  auto store = std::make_shared<auth::TokenStore>(
      auth::TokenStoreOptions{std::move(credentials), runtime.clock_ptr(), [] { return app_data_dir(); }});
  auto provider = auth::AccessTokenProvider::create(runtime, store, cloud::cloud_http_clients());
  registry.manage<cloud::TokenStore>(store);
  registry.manage<auth::TokenStore>(store);
  registry.manage<cloud::AccessTokens>(provider);
  registry.manage<commands::SignInTokens>(std::make_shared<ProgramSignInTokens>(provider));
}

}  // namespace ql::program
