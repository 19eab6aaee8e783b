#pragma once
// What every function that talks to the Quillory cloud works with: the
// runtime (clock, executor, blocking pool), the event bus, the settings
// stores; the shared HTTP clients (each environment's cloud client and
// OAuth client); the sign-in's access tokens (a valid token, a refresh
// after a refusal); the GraphQL executor; and the environment (the rules
// that pick production, staging or local from the settings and the stored
// tokens, and the selected workspace). Built once by the program's wiring
// (src/program/cloud_services.cpp) over the sign-in's token store and
// provider, and put under management for the command bodies. A command
// body gets it and hands it to the cloud function it runs:
//
//   Task<Result<nlohmann::ordered_json>> list_folders(Call& call) {
//     auto cloud = services<cloud::CloudServices>(call);
//     co_return co_await workspace::list_folders(*cloud, call.get<FolderListRequest>("request"));
//   }
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap and refers to the same services; a task that
// outlives its caller takes the record by value (or its shared pointer).
// The token provider and the token store sit in slots: the program fills
// them when it builds the record, a test may sign in after building it.
// The local API base override the local environment's addresses follow is
// process-wide (endpoints.hpp), as every address function reads it; the
// environment's settings keep its stored form (environment_settings.hpp).

#include <memory>

#include "cloud/auth_context.hpp"
#include "cloud/credits.hpp"
#include "cloud/environment.hpp"
#include "cloud/graphql.hpp"
#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "core/settings_store.hpp"
#include "platform/app_handle.hpp"

namespace ql::cloud {

struct CloudServices {
  Runtime& runtime;
  EventBus& events;
  SettingsStores& settings;
  // The program's clients (cloud_http_clients()), or a test's. Null: the
  // process's clients in use at each call (a test that puts its own in
  // place with ScopedCloudHttpClients after building the record).
  std::shared_ptr<CloudHttpClients> http;
  // Never null; empty: nobody can be signed in (every token operation fails
  // with kNotAuthenticatedText).
  std::shared_ptr<ServiceSlot<AccessTokens>> access_tokens;
  // The settings and the token store's slot the environment rules read.
  CloudEnvironment environment;
  // Sends through `http` on the runtime's clock.
  GraphQlClient graphql;
  // Never null: the credit memory of every workspace and environment
  // (credits.hpp), one for the program.
  std::shared_ptr<CreditStates> credits = std::make_shared<CreditStates>();
  // Never null: cloud reads kept a moment for a second reader of the same
  // rows (recent_reads.hpp), forgotten by every change sent through
  // `graphql` or workspace REST.
  std::shared_ptr<RecentReads> recent_reads = std::make_shared<RecentReads>();

  Clock& clock() const { return runtime.clock(); }
  // The environment's shared cloud client (REST, GraphQL) and its OAuth
  // client (the identity provider's token requests).
  net::HttpClient cloud_client(QuilloryEnvironment environment) const { return clients()->shared(environment); }
  net::HttpClient oauth_client(QuilloryEnvironment environment) const { return clients()->oauth(environment); }
  std::shared_ptr<CloudHttpClients> clients() const { return http ? http : cloud_http_clients(); }
};

// A record over the program's parts, `http` and the two slots (each made
// empty when not given); the graphql executor and the environment over
// them.
CloudServices make_cloud_services(Runtime& runtime, EventBus& events, SettingsStores& settings,
                                  std::shared_ptr<CloudHttpClients> http,
                                  std::shared_ptr<ServiceSlot<AccessTokens>> access_tokens = nullptr,
                                  std::shared_ptr<ServiceSlot<TokenStore>> token_store = nullptr);

// The record the program wired, for a caller below the command bodies that
// has only the application handle until its own services record carries
// this one (the language models, dictation, transcription, summaries and
// the recording flows, for now); it is the one place that looks it up.
// Never null. Throws std::logic_error when none is wired (a fault of the
// wiring, as with commands::services).
std::shared_ptr<CloudServices> wired_cloud_services(const platform::AppHandle& app);

}  // namespace ql::cloud
