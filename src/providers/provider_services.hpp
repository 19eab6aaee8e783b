#pragma once
// What the outside AI providers' clients work with (OpenAI, Groq,
// Anthropic: chat, transcription, model lists, key checks): the runtime
// (its clock, and the blocking pool the key store is read on), the event
// bus their streamed answers go out on, the provider HTTP client, and the
// user's API key store. Built once by the program's wiring
// (src/program/cloud_services.cpp) and put under management for the
// command bodies; the language models and dictation reach it through their
// own records.
//
// Every member is a reference to a program-lifetime part or a shared
// pointer, so a copy is cheap; a task that outlives its caller takes the
// record by value. The key store sits in a slot: the program fills it when
// it builds the record, a test may put its own in later.

#include <memory>

#include "cloud/http_clients.hpp"
#include "core/event_bus.hpp"
#include "core/runtime.hpp"
#include "core/service_slot.hpp"
#include "platform/app_handle.hpp"

namespace ql::providers {

class ApiKeyStore;        // api_keys.hpp
class ApiKeyStatusCache;  // api_key_status.hpp

struct ProviderServices {
  Runtime& runtime;
  EventBus& events;
  // The program's clients (cloud::cloud_http_clients()), or a test's; only
  // their provider client is used here. Null: the process's clients in use
  // at each call (a test that puts its own in place with
  // cloud::ScopedCloudHttpClients after building the record).
  std::shared_ptr<cloud::CloudHttpClients> http;
  // Never null; empty: no key store (no key is configured for any provider,
  // every model is the provider's default).
  std::shared_ptr<ServiceSlot<ApiKeyStore>> api_keys;
  // Never null: the key-status listing's cache, one for the program.
  std::shared_ptr<ApiKeyStatusCache> key_status;

  Clock& clock() const { return runtime.clock(); }
  // The provider client: 15 s to connect, 120 s for the next byte.
  net::HttpClient http_client() const { return (http ? http : cloud::cloud_http_clients())->provider(); }
  // The key store, or null.
  std::shared_ptr<ApiKeyStore> key_store() const { return api_keys->get(); }
};

// A record over the program's parts and `http`, with `keys` in its slot
// (an empty slot when null).
ProviderServices make_provider_services(Runtime& runtime, EventBus& events,
                                        std::shared_ptr<cloud::CloudHttpClients> http,
                                        std::shared_ptr<ApiKeyStore> keys = nullptr);

// The record the program wired, for a caller below the command bodies that
// has only the application handle until its own services record carries
// this one (the language models, dictation and transcription, for now);
// it is the one place that looks it up. Never null. Throws
// std::logic_error when none is wired (a fault of the wiring).
std::shared_ptr<ProviderServices> wired_provider_services(const platform::AppHandle& app);

}  // namespace ql::providers
