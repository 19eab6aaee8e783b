#pragma once
// The sign-in subsystem as the program wires it: the token store over the
// desktop's credential store and the access-token provider, put in the
// state registry for every subsystem that reads the stored environment or
// needs an access token, and for the sign-in commands.

#include <memory>

#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "platform/credential_store.hpp"

namespace ql::program {

// The token file lives in the local application data folder. Manages
// cloud::TokenStore and auth::TokenStore (the same store), cloud::AccessTokens,
// commands::SignInTokens and the empty slot of a pending sign-in.
void manage_sign_in(StateRegistry& registry, Runtime& runtime, std::shared_ptr<platform::CredentialStore> credentials);

}  // namespace ql::program
