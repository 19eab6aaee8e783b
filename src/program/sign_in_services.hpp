#pragma once
// The sign-in subsystem as the program wires it: the token store over the
// desktop's credential store and the access-token provider, put in the
// state registry for the cloud services records (cloud_services.hpp), which
// take them from there, for the parts that still read the stored
// environment there, and for the sign-in commands.

#include <memory>

#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "platform/credential_store.hpp"

namespace ql::program {

// The token file lives in the local application data folder; the
// provider's grants go through the process's OAuth clients. Manages
// cloud::TokenStore and auth::TokenStore (the same store),
// cloud::AccessTokens and commands::SignInTokens.
void manage_sign_in(StateRegistry& registry, Runtime& runtime, std::shared_ptr<platform::CredentialStore> credentials);

}  // namespace ql::program
