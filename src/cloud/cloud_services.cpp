/*
 * Assembles the services record from the program's parts and finds the wired one again through the
 * application handle.
 */
#include "cloud/cloud_services.hpp"

#include <stdexcept>
#include <typeinfo>

namespace ql::cloud {

CloudServices make_cloud_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                  std::shared_ptr<CloudHttpClients> http,
                                  std::shared_ptr<ServiceSlot<AccessTokens>> access_tokens,
                                  std::shared_ptr<ServiceSlot<TokenStore>> token_store) {
  if (!access_tokens) access_tokens = std::make_shared<ServiceSlot<AccessTokens>>();
  if (!token_store) token_store = std::make_shared<ServiceSlot<TokenStore>>();
  auto recent_reads = std::make_shared<RecentReads>();
  // Takes a copy of `http`, since the pointer itself is moved into the record below.
  GraphQlClient graphql(runtime.clock(), http, recent_reads);
  CloudServices record{runtime,
                       events,
                       settings,
                       std::move(http),
                       std::move(access_tokens),
                       CloudEnvironment{settings, std::move(token_store)},
                       std::move(graphql)};
  // Replaces the object the member's default made. Without this the record and its GraphQL client
  // would hold different memories, and a change sent through the client would not clear what the
  // record's readers see.
  record.recent_reads = std::move(recent_reads);
  return record;
}

std::shared_ptr<CloudServices> wired_cloud_services(const platform::AppHandle& app) {
  if (auto record = app.state.try_get<CloudServices>()) return record;
  throw std::logic_error("the program wires no cloud services record");
}

}  // namespace ql::cloud
