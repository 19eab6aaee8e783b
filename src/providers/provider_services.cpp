/*
 * Builds the record that the provider clients share, and finds it again from the application
 * handle.
 */
#include "providers/provider_services.hpp"

#include "providers/api_key_status.hpp"

#include <stdexcept>

#include "providers/api_keys.hpp"

namespace ql::providers {

ProviderServices make_provider_services(Runtime& runtime, EventBus& events,
                                        std::shared_ptr<cloud::CloudHttpClients> http,
                                        std::shared_ptr<ApiKeyStore> keys) {
  // A null `keys` still gets a slot of its own, so key_store() can read through `api_keys` without
  // checking the pointer first.
  return ProviderServices{runtime, events, std::move(http),
                          std::make_shared<ServiceSlot<ApiKeyStore>>(std::move(keys)),
                          std::make_shared<ApiKeyStatusCache>()};
}

std::shared_ptr<ProviderServices> wired_provider_services(const platform::AppHandle& app) {
  if (auto record = app.state.try_get<ProviderServices>()) return record;
  throw std::logic_error("the program wires no provider services record");
}

}  // namespace ql::providers
