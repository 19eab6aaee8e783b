#pragma once
// The API key store over the simulated credential store, managed in a
// test's state registry and put in the providers' services record: the
// program's own key store, with keys a test puts in or takes out. The
// legacy key files are looked for in the test's home (the application data
// folder of TestHome).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/managed_state.hpp"
#include "platform/sim/sim_credential_store.hpp"
#include "providers/api_keys.hpp"
#include "support/provider_services.hpp"

namespace ql::test {

struct SimApiKeys {
  // Declared first: the store is built over it.
  std::shared_ptr<platform::SimCredentialStore> credentials = std::make_shared<platform::SimCredentialStore>();
  std::shared_ptr<providers::ApiKeyStore> store;

  // Manages the store, and puts it in the providers' record the registry
  // holds, if it holds one.
  SimApiKeys(StateRegistry& state, std::shared_ptr<Clock> clock)
      : store(std::make_shared<providers::ApiKeyStore>(
            providers::ApiKeyStoreOptions{credentials, std::move(clock), {}})) {
    state.manage(store);
    if (auto record = state.try_get<providers::ProviderServices>()) record->api_keys->fill(store);
  }
  // The same on `app`'s clock, with the providers' record managed (as the
  // program wires it) when the registry holds none.
  explicit SimApiKeys(platform::AppHandle& app) : SimApiKeys(app.state, app.runtime.clock_ptr()) {
    managed_provider_services(app)->api_keys->fill(store);
  }

  // Saves `key` for `provider` with `model`, or deletes it when none.
  void set(providers::CloudProvider provider, std::optional<std::string> key,
           std::optional<std::string> model = std::nullopt) {
    auto done = key ? store->save_api_key(provider, *key, providers::api_key_config_for(provider, std::move(model)))
                    : store->delete_api_key(provider);
    if (!done) throw std::runtime_error(done.error().message);
  }
};

}  // namespace ql::test
