#pragma once
// The providers' services record over a test's parts, as the program's
// wiring builds it (src/program/cloud_services.cpp): over `http` when
// given, else over the process's clients in use at each call (a test's put
// in place with cloud::ScopedCloudHttpClients, whenever that happened),
// with the API key store the registry holds in its slot (a test
// that puts a key store in later fills the slot: test::SimApiKeys does).

#include <memory>

#include "cloud/http_clients.hpp"
#include "platform/app_handle.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_services.hpp"

namespace ql::test {

inline providers::ProviderServices provider_services(platform::AppHandle& app,
                                                     std::shared_ptr<cloud::CloudHttpClients> http = nullptr) {
  return providers::make_provider_services(app.runtime, app.events, std::move(http),
                                           app.state.try_get<providers::ApiKeyStore>());
}

// The record in `app`'s registry; one built as above and managed now when
// there is none.
inline std::shared_ptr<providers::ProviderServices> managed_provider_services(platform::AppHandle& app) {
  if (auto record = app.state.try_get<providers::ProviderServices>()) return record;
  app.state.manage(std::make_shared<providers::ProviderServices>(provider_services(app)));
  return app.state.try_get<providers::ProviderServices>();
}

}  // namespace ql::test
