#pragma once
// What signing in works with: the cloud services record (the runtime, the
// events the login window's outcome goes out as, the OAuth clients, the
// environment), the shell the login window opens on, the one slot of the
// sign-in in progress, and the token store a completed sign-in saves its
// tokens in. Built once by the program's wiring
// (src/program/cloud_services.cpp) beside the cloud services record, from
// the same token store, and put under management for the sign-in commands.
//
// Every member is a copy of a record of references, a reference to a
// program-lifetime part or a shared pointer, so a copy is cheap and refers
// to the same services; the login window's navigation rule and the
// background completion of a callback keep a copy. The token store sits in
// a slot: the program fills it when it builds the record, a test may put
// its own in later.

#include <memory>

#include "auth/oauth.hpp"
#include "auth/token_store.hpp"
#include "cloud/cloud_services.hpp"
#include "core/service_slot.hpp"
#include "platform/shell.hpp"

namespace ql::auth {

struct SignInServices {
  cloud::CloudServices cloud;
  // The login window's shell.
  platform::Shell& shell;
  // Never null.
  std::shared_ptr<PendingSignIn> pending;
  // Never null; empty: a completed sign-in cannot save its tokens ("Failed to
  // save tokens: the token store is not available").
  std::shared_ptr<ServiceSlot<TokenStore>> token_store;

  Runtime& runtime() const { return cloud.runtime; }
};

// A record over `cloud` and `shell` with an empty pending sign-in and
// `store` in its slot (an empty slot when null).
SignInServices make_sign_in_services(cloud::CloudServices cloud, platform::Shell& shell,
                                     std::shared_ptr<TokenStore> store = nullptr);

}  // namespace ql::auth
