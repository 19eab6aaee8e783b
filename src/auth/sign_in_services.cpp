/*
 * Bundles the cloud record, the shell, a fresh pending slot and the given token store into one
 * record whose copies share both slots.
 */
#include "auth/sign_in_services.hpp"

namespace ql::auth {

SignInServices make_sign_in_services(cloud::CloudServices cloud, platform::Shell& shell,
                                     std::shared_ptr<TokenStore> store) {
  return SignInServices{std::move(cloud), shell, std::make_shared<PendingSignIn>(),
                        std::make_shared<ServiceSlot<TokenStore>>(std::move(store))};
}

}  // namespace ql::auth
