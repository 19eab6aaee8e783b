#pragma once
// The user's own API keys for the outside AI providers (Deepgram, OpenAI,
// Anthropic, Groq): one record per provider in the credential store, under
// the service "com.quillory.recorder.cloud" and the account "api_key_" and
// the provider's name. The record holds the key exactly as given, when it
// was saved, and the provider's settings (the chosen model).
//
// Older versions kept each record in a plain file,
// "<app data>/.cloud_keys/<provider>.json". The first read that finds such
// a file and no stored record moves the file's text into the store and
// deletes the file; a read that finds the store's record deletes a file
// still left. Nothing is ever written to such a file.
//
// Nothing is cached: every read asks the credential store. A provider whose
// store operations fail is left alone for a while (30 s after the first
// failure, doubling to at most 300 s), during which its reads skip the store
// and its writes fail at once; one success clears the wait.
//
// Every operation blocks on the credential store (another process, maybe a
// keyring waiting to be unlocked): call them on the blocking pool
// (load_stored_api_key does). Safe for concurrent use by multiple threads;
// the store steps of all providers are serialised.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cloud/cloud_error.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"
#include "platform/credential_store.hpp"
#include "providers/cloud_provider.hpp"
#include "providers/provider_services.hpp"

namespace ql::providers {

inline constexpr std::string_view kApiKeyCredentialService = "com.quillory.recorder.cloud";

// A provider's settings, one alternative per provider in CloudProvider's
// order. Written with the tag "provider" first; an absent model or org_id
// is written as null. `org_id` is kept and carried along; no request sends it.
struct DeepgramKeyConfig {
  std::optional<std::string> model;
  bool operator==(const DeepgramKeyConfig&) const = default;
};
struct OpenAiKeyConfig {
  std::optional<std::string> model;
  std::optional<std::string> org_id;
  bool operator==(const OpenAiKeyConfig&) const = default;
};
struct AnthropicKeyConfig {
  std::optional<std::string> model;
  bool operator==(const AnthropicKeyConfig&) const = default;
};
struct GroqKeyConfig {
  std::optional<std::string> model;
  bool operator==(const GroqKeyConfig&) const = default;
};
using ApiKeyConfig = std::variant<DeepgramKeyConfig, OpenAiKeyConfig, AnthropicKeyConfig, GroqKeyConfig>;

inline auto json_declaration(std::type_identity<DeepgramKeyConfig>) {
  using namespace json::decl;
  return record<DeepgramKeyConfig>("Deepgram", field("model", &DeepgramKeyConfig::model));
}
inline auto json_declaration(std::type_identity<OpenAiKeyConfig>) {
  using namespace json::decl;
  return record<OpenAiKeyConfig>("OpenAI", field("model", &OpenAiKeyConfig::model),
                                 field("org_id", &OpenAiKeyConfig::org_id));
}
inline auto json_declaration(std::type_identity<AnthropicKeyConfig>) {
  using namespace json::decl;
  return record<AnthropicKeyConfig>("Anthropic", field("model", &AnthropicKeyConfig::model));
}
inline auto json_declaration(std::type_identity<GroqKeyConfig>) {
  using namespace json::decl;
  return record<GroqKeyConfig>("Groq", field("model", &GroqKeyConfig::model));
}
inline auto json_declaration(std::type_identity<ApiKeyConfig>) {
  return json::decl::tagged<ApiKeyConfig>("ApiKeyConfig", "provider", {"deepgram", "openai", "anthropic", "groq"});
}

// The provider's own alternative with `model` (an OpenAI org_id none).
ApiKeyConfig api_key_config_for(CloudProvider provider, std::optional<std::string> model);
CloudProvider api_key_config_provider(const ApiKeyConfig& config);
const std::optional<std::string>& api_key_config_model(const ApiKeyConfig& config);

// One provider's record; its stored form is this record's compact JSON
// (json::write). Read it with read_stored_api_key.
struct StoredApiKey {
  std::string api_key;     // exactly as the user gave it
  std::string created_at;  // RFC 3339 in UTC, "+00:00"
  std::optional<ApiKeyConfig> config;
  bool operator==(const StoredApiKey&) const = default;
};
inline auto json_declaration(std::type_identity<StoredApiKey>) {
  using namespace json::decl;
  return record<StoredApiKey>("StoredApiKey", field("api_key", &StoredApiKey::api_key),
                              field("created_at", &StoredApiKey::created_at), field("config", &StoredApiKey::config));
}

// A stored form read back: "api_key" and "created_at" required, "config"
// absent or null for none; in "config" the tag "provider" is required and
// must be one of the four names exactly. Unknown keys are skipped at both
// levels; a key given twice, at either level, is an error, and so is
// anything but white space after the record. The error is the reader's.
Result<StoredApiKey> read_stored_api_key(std::string_view text);

// One row of the key-status listing; never holds the key.
struct ApiKeyStatus {
  std::string provider;
  bool has_key = false;
  std::optional<std::string> model;  // the stored choice, never the default
  std::optional<std::string> created_at;
  bool operator==(const ApiKeyStatus&) const = default;
};
inline auto json_declaration(std::type_identity<ApiKeyStatus>) {
  using namespace json::decl;
  return record<ApiKeyStatus>("ApiKeyStatus", field("provider", &ApiKeyStatus::provider),
                              field("has_key", &ApiKeyStatus::has_key), field("model", &ApiKeyStatus::model),
                              field("created_at", &ApiKeyStatus::created_at));
}

// "nova-3", "gpt-5.4-mini", "claude-sonnet-4-6", "llama-3.3-70b-versatile".
std::string_view default_model_for_provider(CloudProvider provider);

// A save's time as the record keeps it: seconds, then a fraction of 3, 6
// or 9 digits only when it is not zero, then "+00:00".
std::string api_key_created_at(SystemTime time);

// How long a provider's store is left alone after its n-th consecutive
// failure (n from 1): 30 s doubled per failure, at most 300 s.
Duration api_key_store_retry_delay(unsigned consecutive_failures);

struct ApiKeyStoreOptions {
  std::shared_ptr<platform::CredentialStore> store;
  // The back-off's "now" and the saves' times.
  std::shared_ptr<Clock> clock;
  // The application data folder that holds the older versions' key files
  // (".cloud_keys" in it); none: there are no such files.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
};

class ApiKeyStore {
 public:
  explicit ApiKeyStore(ApiKeyStoreOptions options);

  // The provider's record, from the store or moved there from an older
  // version's file. Errors: "No API key configured for <p>" (the store
  // answered and holds none), "Secure credential storage is unavailable;
  // the <p> API key could not be read" (the store failed, now or lately,
  // and no older file stands in), "A legacy <p>
  // API key exists, but it could not be migrated to secure credential
  // storage: <why>", "Failed to parse stored key: <reader's message>".
  Result<StoredApiKey> get_stored_api_key(CloudProvider provider);
  // Whether get_stored_api_key succeeds (a record that cannot be read is no key).
  bool has_api_key(CloudProvider provider);
  // Replaces the provider's record with `key` (kept as given), now and
  // `config`; the write is read back and compared byte for byte. Errors: "API
  // key cannot be empty" (blank key; nothing changes), or "Secure credential
  // storage is unavailable; the API key was not saved: <store step's text>".
  Result<void> save_api_key(CloudProvider provider, std::string key, std::optional<ApiKeyConfig> config);
  // Saves the stored key again with `model` chosen (none clears the
  // choice); an OpenAI org_id is carried over.
  Result<void> set_api_key_model(CloudProvider provider, std::optional<std::string> model);
  // Removes the provider's entry and any older file; removing nothing
  // succeeds. Ignores the back-off.
  Result<void> delete_api_key(CloudProvider provider);
  // The stored model (even when empty), else the default of the record's
  // configuration, else the provider's default. Never fails.
  std::string get_configured_model(CloudProvider provider);
  // One row per given provider, in the given order.
  std::vector<ApiKeyStatus> collect_api_key_statuses(std::span<const CloudProvider> providers);

  // The older versions' file of `provider`; none without an app data folder.
  std::optional<std::filesystem::path> legacy_api_key_path(CloudProvider provider) const;

 private:
  struct Backoff {
    std::optional<Instant> retry_at;
    std::uint8_t failures = 0;
  };

  // Stores `text` as the provider's secret, reads it back and compares,
  // then removes a stale older file. Takes the gate.
  Result<void> store_api_key_secure(CloudProvider provider, std::string_view text);
  Result<void> remove_stale_api_key_file(CloudProvider provider);
  platform::CredentialResult<std::unique_ptr<platform::CredentialEntry>> open_entry(CloudProvider provider);

  bool is_store_available(CloudProvider provider);
  void record_store_failure(CloudProvider provider);
  void record_store_success(CloudProvider provider);

  ApiKeyStoreOptions options_;
  // Serialises the credential-store steps of every operation.
  std::mutex gate_;
  std::mutex backoff_mutex_;
  std::array<Backoff, 4> backoff_{};
};

inline constexpr std::string_view kCredentialStorageUnavailable = "Secure credential storage is unavailable";

// How a provider client reports a key that could not be loaded: NoApiKey
// when none is configured, else an IoError with the store's text (so a
// credential store that went away is not taken for a missing key).
cloud::CloudError api_key_load_error(const Error& error);

// The record's store, or "The API key store is not available" when its
// slot is empty.
Result<std::shared_ptr<ApiKeyStore>> api_key_store(const ProviderServices& providers);
// get_stored_api_key of the record's store, run on the blocking pool; "No
// API key configured for <p>" without a store.
Task<Result<StoredApiKey>> load_stored_api_key(const ProviderServices& providers, CloudProvider provider);
// get_configured_model of the record's store (the provider's default
// without one): configured_model blocks on the credential store,
// load_configured_model runs it on the blocking pool.
std::string configured_model(const ProviderServices& providers, CloudProvider provider);
Task<std::string> load_configured_model(const ProviderServices& providers, CloudProvider provider);

}  // namespace ql::providers

QL_JSON_EXTERN_RECORD(ql::providers::StoredApiKey);
QL_JSON_EXTERN_RECORD(ql::providers::ApiKeyStatus);
