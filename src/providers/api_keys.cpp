// Keeps one JSON key record per provider in the system's credential store and moves keys found in
// older files into it. Reads and writes first ask a per-provider backoff whether the store may be
// tried, then hold one gate for the store work and report the outcome to the backoff. A write
// counts only once it reads back unchanged, and only then is the old file removed. Model lookups
// and status rows use the same read path, so they can set off that move too. The coroutines at the
// end hand the blocking work to run_blocking.
#define QL_LOG_TARGET "quillory_recorder_lib::providers::api_keys"
#include "providers/api_keys.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "json/time.hpp"

QL_JSON_INSTANTIATE_RECORD(ql::providers::StoredApiKey);
QL_JSON_INSTANTIATE_RECORD(ql::providers::ApiKeyStatus);

namespace ql::providers {
namespace {

constexpr const char* kApiKeysTag = "[ApiKeys]";
constexpr std::chrono::seconds kStoreRetryBase{30};
constexpr std::chrono::seconds kStoreRetryCap{300};

using platform::CredentialError;

// A store step's own text. When no credential store runs at all, the
// reason follows it: on Linux that is a missing Secret Service, which the
// user can start, and which the bare text would hide.
std::string store_step_text(std::string_view text, const CredentialError& error) {
  if (error.kind != CredentialError::Kind::Unavailable) return std::string(text);
  return fmt::format("{}: {}", text, error.message);
}

// The enumerator's number is the index into backoff_, so each provider rests and recovers on its
// own.
std::size_t backoff_slot(CloudProvider provider) { return static_cast<std::size_t>(provider); }

Result<StoredApiKey> parse_stored_api_key(std::string_view text) {
  auto parsed = read_stored_api_key(text);
  if (!parsed) return fail(fmt::format("Failed to parse stored key: {}", parsed.error().message));
  return parsed;
}

// The stored form as read: the configuration as one plain record, so that a
// key repeated inside it is caught like one repeated outside (a buffered
// tagged reading would keep the last silently). "org_id" belongs to OpenAI
// only; for the others it is an unknown key, skipped whatever its value.
struct StoredKeyConfigWire {
  // Kept as plain text here; read_stored_api_key matches it against the four names and words the
  // error for an unknown one.
  std::string provider;
  std::optional<std::string> model;
  // Held as raw JSON so that a value of another type does not make the record unreadable for a
  // provider that ignores it.
  std::optional<nlohmann::json> org_id;
};
struct StoredApiKeyWire {
  std::string api_key;
  std::string created_at;
  std::optional<StoredKeyConfigWire> config;
};
auto json_declaration(std::type_identity<StoredKeyConfigWire>) {
  using namespace json::decl;
  return record<StoredKeyConfigWire>("ApiKeyConfig", field("provider", &StoredKeyConfigWire::provider),
                                     field("model", &StoredKeyConfigWire::model),
                                     field("org_id", &StoredKeyConfigWire::org_id));
}
auto json_declaration(std::type_identity<StoredApiKeyWire>) {
  using namespace json::decl;
  return record<StoredApiKeyWire>("StoredApiKey", field("api_key", &StoredApiKeyWire::api_key),
                                  field("created_at", &StoredApiKeyWire::created_at),
                                  field("config", &StoredApiKeyWire::config));
}

// Removes `path`: true when it was there, false when it was not, the
// system's error text otherwise (a folder in its place is an error too).
std::expected<bool, std::string> delete_key_file(const std::filesystem::path& path) {
  // Deleting without looking first leaves no gap between a check and the removal; a file that is
  // already gone is an ordinary outcome.
  if (::unlink(path.c_str()) == 0) return true;
  // Saved at once, since a later call may overwrite errno.
  const int error = errno;
  if (error == ENOENT) return false;
  return std::unexpected(os_error_text(error));
}

}  // namespace

// Works in two steps: the text is read into the plain wire record, then the provider name picks
// the configuration type. A record without "config" is valid and keeps none. A config of
// {"provider":"groq"} gives a GroqKeyConfig without a model, while an unlisted provider name fails
// the whole read, key included.
Result<StoredApiKey> read_stored_api_key(std::string_view text) {
  auto wire = QL_TRY(json::read<StoredApiKeyWire>(text));
  StoredApiKey stored{std::move(wire.api_key), std::move(wire.created_at), std::nullopt};
  if (!wire.config) return stored;
  auto& config = *wire.config;
  std::optional<CloudProvider> provider;
  for (auto p : {CloudProvider::Deepgram, CloudProvider::OpenAi, CloudProvider::Anthropic, CloudProvider::Groq})
    if (config.provider == cloud_provider_name(p)) provider = p;
  if (!provider) return fail(json::unknown_variant_text(config.provider, {"deepgram", "openai", "anthropic", "groq"}));
  stored.config = api_key_config_for(*provider, std::move(config.model));
  if (*provider == CloudProvider::OpenAi && config.org_id) {
    if (!config.org_id->is_string()) return fail("invalid type for `org_id`, expected a string");
    std::get<OpenAiKeyConfig>(*stored.config).org_id = config.org_id->get<std::string>();
  }
  return stored;
}

ApiKeyConfig api_key_config_for(CloudProvider provider, std::optional<std::string> model) {
  switch (provider) {
    case CloudProvider::Deepgram:
      return DeepgramKeyConfig{std::move(model)};
    case CloudProvider::OpenAi:
      return OpenAiKeyConfig{std::move(model), std::nullopt};
    case CloudProvider::Anthropic:
      return AnthropicKeyConfig{std::move(model)};
    case CloudProvider::Groq:
      return GroqKeyConfig{std::move(model)};
  }
  // Reached only by a value outside the enumerators; it gives the function a defined result there.
  return GroqKeyConfig{std::move(model)};
}

// Relies on the alternatives of ApiKeyConfig standing in the same order as the numbers of
// CloudProvider. Reordering one without the other would attribute keys to the wrong provider.
CloudProvider api_key_config_provider(const ApiKeyConfig& config) { return static_cast<CloudProvider>(config.index()); }

const std::optional<std::string>& api_key_config_model(const ApiKeyConfig& config) {
  // The result refers into `config` and is valid only while that lives. The lambda's written
  // return type matters: without it the model would be returned by value and the reference would
  // dangle.
  return std::visit([](const auto& c) -> const std::optional<std::string>& { return c.model; }, config);
}

std::string_view default_model_for_provider(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::Deepgram:
      return "nova-3";
    case CloudProvider::OpenAi:
      return "gpt-5.4-mini";
    case CloudProvider::Anthropic:
      return "claude-sonnet-4-6";
    case CloudProvider::Groq:
      return "llama-3.3-70b-versatile";
  }
  return "nova-3";
}

std::string api_key_created_at(SystemTime time) {
  return json::format_rfc3339(time, json::Fraction::automatic, json::UtcOffset::plus_zero);
}

Duration api_key_store_retry_delay(unsigned consecutive_failures) {
  // The wait doubles with each failure in a row: 30, 60, 120 and 240 seconds for the first four,
  // then 300, as the fifth (480) meets the cap. Limiting the doublings to 6 keeps the shift in
  // range, since the count can reach 256.
  const unsigned doublings = consecutive_failures == 0 ? 0 : std::min(consecutive_failures - 1, 6u);
  return std::min<Duration>(kStoreRetryBase * (1u << doublings), kStoreRetryCap);
}

ApiKeyStore::ApiKeyStore(ApiKeyStoreOptions options) : options_(std::move(options)) {
  // The default is wrapped in a lambda, so the folder is looked up at each use and not fixed at
  // construction. `store` and `clock` get no default and are dereferenced later, so the caller
  // must set both.
  if (!options_.app_data_dir) options_.app_data_dir = [] { return app_data_dir(); };
}

// For OpenAI this is ".cloud_keys/openai.json" under the app data folder. None when that folder is
// unknown, which the callers treat like a missing file.
std::optional<std::filesystem::path> ApiKeyStore::legacy_api_key_path(CloudProvider provider) const {
  auto root = options_.app_data_dir();
  if (!root) return std::nullopt;
  return *root / ".cloud_keys" / fmt::format("{}.json", cloud_provider_name(provider));
}

platform::CredentialResult<std::unique_ptr<platform::CredentialEntry>> ApiKeyStore::open_entry(CloudProvider provider) {
  // The service and the entry name, such as "api_key_openai", are how a saved key is found again;
  // changing either would leave the keys already stored out of reach.
  return options_.store->open(kApiKeyCredentialService, fmt::format("api_key_{}", cloud_provider_name(provider)));
}

// More than a query: once the rest is over it clears the retry time, so further callers pass as
// well until the next failure is recorded. After a second failure in a row it answers false for 60
// seconds, then true.
bool ApiKeyStore::is_store_available(CloudProvider provider) {
  std::lock_guard lock(backoff_mutex_);
  auto& state = backoff_[backoff_slot(provider)];
  if (!state.retry_at) return true;
  if (options_.clock->now() >= *state.retry_at) {
    state.retry_at.reset();  // the count stays: the next failure waits longer
    return true;
  }
  return false;
}

void ApiKeyStore::record_store_failure(CloudProvider provider) {
  Duration delay;
  {
    // The lock covers only the state change; the warning below is logged after it is released.
    std::lock_guard lock(backoff_mutex_);
    auto& state = backoff_[backoff_slot(provider)];
    const unsigned before = state.failures;
    // The count stops at 255 so that it cannot wrap round to a short wait.
    if (state.failures < 255) ++state.failures;
    delay = api_key_store_retry_delay(before + 1);
    state.retry_at = options_.clock->now() + delay;
  }
  QL_WARN(kApiKeysTag, "Native credential storage failed for {}; retrying after {} seconds",
          cloud_provider_name(provider), std::chrono::duration_cast<std::chrono::seconds>(delay).count());
}

void ApiKeyStore::record_store_success(CloudProvider provider) {
  std::lock_guard lock(backoff_mutex_);
  // Clears the count as well as the retry time, so the next failure starts again at 30 seconds.
  backoff_[backoff_slot(provider)] = Backoff{};
}

// An unknown folder or a missing file is success, so this can run after every save and read.
Result<void> ApiKeyStore::remove_stale_api_key_file(CloudProvider provider) {
  auto path = legacy_api_key_path(provider);
  if (!path) return {};
  auto deleted = delete_key_file(*path);
  if (!deleted) return fail(fmt::format("Failed to delete stale key file: {}", deleted.error()));
  if (*deleted) QL_INFO(kApiKeysTag, "Removed stale {} key fallback file", cloud_provider_name(provider));
  return {};
}

Result<void> ApiKeyStore::store_api_key_secure(CloudProvider provider, std::string_view text) {
  constexpr const char* kTemporarilyUnavailable = "Native credential storage is temporarily unavailable";
  // Asked before the gate so that a caller does not queue behind a slow store only to be refused.
  if (!is_store_available(provider)) return fail(kTemporarilyUnavailable);
  std::lock_guard gate(gate_);
  // Asked again because a caller that held the gate meanwhile may have recorded a failure. This
  // function takes the gate itself, so it must be called without it; get_stored_api_key leaves its
  // own gate scope before it moves a file.
  if (!is_store_available(provider)) return fail(kTemporarilyUnavailable);
  auto entry = open_entry(provider);
  if (!entry) {
    record_store_failure(provider);
    return fail(store_step_text("Could not access native credential storage", entry.error()));
  }
  if (auto written = (*entry)->write(text); !written) {
    record_store_failure(provider);
    return fail(store_step_text("Could not save to native credential storage", written.error()));
  }
  // A store that accepted the write may still not hold it (a keyring that
  // drops or mangles items): only what reads back counts as saved.
  auto read_back = (*entry)->read();
  if (!read_back) {
    record_store_failure(provider);
    return fail(store_step_text("Could not verify native credential storage", read_back.error()));
  }
  if (*read_back != text) {
    record_store_failure(provider);
    return fail("Credential verification mismatch");
  }
  record_store_success(provider);
  // Comes only after the read-back matched: until then the file may hold the only copy of the key.
  QL_TRY(remove_stale_api_key_file(provider));
  QL_INFO(kApiKeysTag, "Saved {} key to the native credential store", cloud_provider_name(provider));
  return {};
}

// Tries the store first and the older file only when that gives no secret. An outcome is one of
// three: the parsed record, a "not configured" or "unavailable" error, or the error of a failed
// move or parse.
Result<StoredApiKey> ApiKeyStore::get_stored_api_key(CloudProvider provider) {
  const auto name = cloud_provider_name(provider);
  QL_DEBUG(kApiKeysTag, "Getting API key for {}", name);
  std::optional<std::string> secret;
  // The store failed now or is resting after a failure: a missing key then
  // says so rather than that none was configured.
  bool store_failed = true;
  if (is_store_available(provider)) {
    std::lock_guard gate(gate_);
    if (is_store_available(provider)) {
      auto entry = open_entry(provider);
      if (!entry) {
        record_store_failure(provider);
      } else if (auto read = (*entry)->read()) {
        record_store_success(provider);
        secret = std::move(*read);
        store_failed = false;
      } else if (read.error().kind == CredentialError::Kind::NoEntry) {
        // An answer that there is no such entry shows a working store, so it ends the backoff like
        // a successful read, and a missing key is then reported as not configured.
        record_store_success(provider);
        store_failed = false;
      } else {
        record_store_failure(provider);
      }
    }
  }
  if (secret) {
    QL_DEBUG(kApiKeysTag, "Found {} key in native credential store", name);
    // The store's record wins over a file left beside it. Failing to remove the file is only
    // logged, because the key itself was read.
    if (auto removed = remove_stale_api_key_file(provider); !removed)
      QL_WARN(kApiKeysTag, "Could not remove stale {} fallback file: {}", name, removed.error().message);
    return parse_stored_api_key(*secret);
  }

  // No record in the store (or the store is failing): an older version's
  // file is moved into the store, text unchanged, before it is read.
  const auto no_key = [&] {
    // The text must begin with kCredentialStorageUnavailable: api_key_load_error tells a failing
    // store from a missing key by that prefix alone.
    if (store_failed)
      return fail(fmt::format("{}; the {} API key could not be read", kCredentialStorageUnavailable, name));
    return fail(fmt::format("No API key configured for {}", name));
  };
  auto path = legacy_api_key_path(provider);
  if (!path) return no_key();
  auto text = read_file(*path);
  // A file that cannot be read or is not UTF-8 counts as no key and stays where it is.
  if (!text || !text::is_valid_utf8(*text)) return no_key();
  // The key from a file is handed out only after the store holds it. While the store is resting
  // the move is refused at once, and the file stays for a later try.
  if (auto moved = store_api_key_secure(provider, *text); !moved)
    return fail(fmt::format("A legacy {} API key exists, but it could not be migrated to secure credential storage: {}",
                            name, moved.error().message));
  QL_INFO(kApiKeysTag, "Migrated legacy {} key to the native credential store", name);
  return parse_stored_api_key(*text);
}

// Does a full read, with its possible move of an older file. False therefore also covers a store
// that is failing and a record that does not parse.
bool ApiKeyStore::has_api_key(CloudProvider provider) { return get_stored_api_key(provider).has_value(); }

Result<void> ApiKeyStore::save_api_key(CloudProvider provider, std::string key, std::optional<ApiKeyConfig> config) {
  QL_INFO(kApiKeysTag, "Saving API key for {}", cloud_provider_name(provider));
  // Trimming serves only this check; the key is stored exactly as given, surrounding spaces
  // included.
  if (text::trim_white_space(key).empty()) return fail("API key cannot be empty");
  const StoredApiKey record{std::move(key), api_key_created_at(options_.clock->system_now()), std::move(config)};
  if (auto stored = store_api_key_secure(provider, json::write(record)); !stored)
    return fail(
        fmt::format("Secure credential storage is unavailable; the API key was not saved: {}", stored.error().message));
  return {};
}

// Rewrites the whole record, as the store holds it as one text. No model clears the earlier
// choice. Since it goes through save_api_key, "created_at" becomes the time of this change.
Result<void> ApiKeyStore::set_api_key_model(CloudProvider provider, std::optional<std::string> model) {
  auto current = QL_TRY(get_stored_api_key(provider));
  ApiKeyConfig config = api_key_config_for(provider, std::move(model));
  // The new configuration starts without an org_id, so an OpenAI key's earlier one is carried over
  // here or it would be lost.
  if (auto* openai = std::get_if<OpenAiKeyConfig>(&config); openai && current.config)
    if (const auto* old = std::get_if<OpenAiKeyConfig>(&*current.config)) openai->org_id = old->org_id;
  return save_api_key(provider, std::move(current.api_key), std::move(config));
}

Result<void> ApiKeyStore::delete_api_key(CloudProvider provider) {
  const auto name = cloud_provider_name(provider);
  QL_INFO(kApiKeysTag, "Deleting API key for {}", name);
  {
    // The backoff is not asked here: a deletion is attempted even while the store is resting. The
    // gate keeps it from running between another call's write and its read-back.
    std::lock_guard gate(gate_);
    auto entry = open_entry(provider);
    if (!entry)
      return fail(fmt::format("Could not access secure credential storage: Failed to create keyring entry: {}",
                              entry.error().message));
    if (auto removed = (*entry)->remove()) {
      QL_INFO(kApiKeysTag, "Deleted {} key from keychain", name);
    } else if (removed.error().kind == CredentialError::Kind::NoEntry) {
      QL_DEBUG(kApiKeysTag, "No {} key in keychain", name);
    } else {
      record_store_failure(provider);
      return fail(fmt::format("Could not delete {} from secure credential storage: {}", name, removed.error().message));
    }
  }
  // The file must go too, or the next get_stored_api_key would find it and move the deleted key
  // back into the store.
  auto path = legacy_api_key_path(provider);
  if (!path) return {};
  auto deleted = delete_key_file(*path);
  if (!deleted) return fail(fmt::format("Failed to delete {} key file: {}", name, deleted.error()));
  if (*deleted)
    QL_INFO(kApiKeysTag, "Deleted {} key file", name);
  else
    QL_DEBUG(kApiKeysTag, "No {} key file to delete", name);
  return {};
}

// Never fails: without a readable key or a configuration it answers the provider's default,
// "llama-3.3-70b-versatile" for Groq.
std::string ApiKeyStore::get_configured_model(CloudProvider provider) {
  auto stored = get_stored_api_key(provider);
  if (!stored || !stored->config) return std::string(default_model_for_provider(provider));
  if (const auto& model = api_key_config_model(*stored->config)) return *model;
  // The default follows the provider named in the stored configuration, not the argument.
  return std::string(default_model_for_provider(api_key_config_provider(*stored->config)));
}

// Gives one row per entry of `providers`, in that order. A read that fails for whatever reason
// leaves the row without a key, so one bad record does not spoil the list.
std::vector<ApiKeyStatus> ApiKeyStore::collect_api_key_statuses(std::span<const CloudProvider> providers) {
  std::vector<ApiKeyStatus> rows;
  rows.reserve(providers.size());
  for (auto provider : providers) {
    ApiKeyStatus row{std::string(cloud_provider_name(provider)), false, std::nullopt, std::nullopt};
    if (auto stored = get_stored_api_key(provider)) {
      row.has_key = true;
      // A key saved without a configuration has has_key true and no model; no default is filled in
      // here.
      if (stored->config) row.model = api_key_config_model(*stored->config);
      row.created_at = std::move(stored->created_at);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

cloud::CloudError api_key_load_error(const Error& error) {
  // Keeps the store's own text for the user; other errors, a failed parse among them, become
  // no_api_key.
  if (error.message.starts_with(kCredentialStorageUnavailable)) return cloud::CloudError::io(error.message);
  return cloud::CloudError::no_api_key();
}

Result<std::shared_ptr<ApiKeyStore>> api_key_store(const ProviderServices& providers) {
  if (auto store = providers.key_store()) return store;
  return fail("The API key store is not available");
}

Task<Result<StoredApiKey>> load_stored_api_key(const ProviderServices& providers, CloudProvider provider) {
  auto store = providers.key_store();
  if (!store) co_return fail(fmt::format("No API key configured for {}", cloud_provider_name(provider)));
  // The lambda holds its own shared_ptr, so the store stays alive until the blocking read is done,
  // whatever becomes of the waiting caller.
  co_return co_await run_blocking(providers.runtime, [store, provider] { return store->get_stored_api_key(provider); });
}

// Reads the store on the calling thread and may block it; load_configured_model gives the same
// answer through run_blocking for coroutines.
std::string configured_model(const ProviderServices& providers, CloudProvider provider) {
  auto store = providers.key_store();
  return store ? store->get_configured_model(provider) : std::string(default_model_for_provider(provider));
}

Task<std::string> load_configured_model(const ProviderServices& providers, CloudProvider provider) {
  auto store = providers.key_store();
  if (!store) co_return std::string(default_model_for_provider(provider));
  co_return co_await run_blocking(providers.runtime,
                                  [store, provider] { return store->get_configured_model(provider); });
}

}  // namespace ql::providers
