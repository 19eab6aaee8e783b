/*
 * Manages the providers' stored API keys and the model chosen for each. Most commands parse
 * "provider" first and return its error before anything else happens. Work on the key store goes
 * through `with_key_store`, which runs it on the blocking pool; changes go through `change_key`,
 * which also drops the cached key status after a success. The status listing is served from that
 * cache object, likewise on the pool.
 */
#include "commands/bodies/cloud_providers.hpp"

#include "commands/services.hpp"
#include "providers/api_key_status.hpp"
#include "providers/api_keys.hpp"
#include "providers/provider_key_check.hpp"

namespace ql::commands::bodies {
namespace {

Result<providers::CloudProvider> provider_argument(Call& call) {
  return providers::parse_cloud_provider(call.get<std::string>("provider"));
}

// The key-status listing is read again after a key changed.
void clear_api_key_status_cache(Call& call) { services<providers::ProviderServices>(call)->key_status->invalidate(); }

// Runs `work` with the providers' key store on the blocking pool.
template <class T>
Task<Result<T>> with_key_store(Call& call, std::move_only_function<Result<T>(providers::ApiKeyStore&)> work) {
  // The local shares its name with the namespace. `providers::` still finds the namespace, because
  // the lookup of a name before `::` ignores variables.
  auto providers = services<providers::ProviderServices>(call);
  auto store = providers::api_key_store(*providers);
  // A store that cannot be opened ends the command here, before a job is put on the pool.
  if (!store) co_return std::unexpected(std::move(store).error());
  // The closure takes over both the store and the work, so the job does not depend on this
  // function's locals. It is mutable because calling `work` needs non-const access.
  co_return co_await run_blocking(
      providers->runtime, [store = std::move(*store), work = std::move(work)]() mutable { return work(*store); });
}

// A change of the stored key: the cache goes only when it succeeded.
Task<Result<void>> change_key(Call& call, std::move_only_function<Result<void>(providers::ApiKeyStore&)> change) {
  // A failed change leaves the cached status as it was, and the error is returned unchanged.
  auto changed = co_await with_key_store<void>(call, std::move(change));
  if (changed) clear_api_key_status_cache(call);
  co_return changed;
}

}  // namespace

Task<Result<void>> save_cloud_api_key(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto config = providers::api_key_config_for(*provider, call.get_optional<std::string>("model"));
  // Provider, key and configuration are captured by value because the lambda runs later on the
  // pool. It is mutable so that the key and the configuration can be moved into the store, which
  // makes it good for one call only.
  co_return co_await change_key(call, [provider = *provider, key = call.get<std::string>("apiKey"),
                                       config = std::move(config)](providers::ApiKeyStore& store) mutable {
    return store.save_api_key(provider, std::move(key), std::move(config));
  });
}

Task<Result<void>> delete_cloud_api_key(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  co_return co_await change_key(
      call, [provider = *provider](providers::ApiKeyStore& store) { return store.delete_api_key(provider); });
}

Task<Result<bool>> has_cloud_api_key(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto has = co_await with_key_store<bool>(call, [provider = *provider](providers::ApiKeyStore& store) -> Result<bool> {
    return store.has_api_key(provider);
  });
  // A store that cannot be opened or read counts as having no key: the reply is false, and only a
  // bad provider name gives an error.
  co_return has.value_or(false);
}

Task<Result<bool>> validate_cloud_api_key(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto providers = services<providers::ProviderServices>(call);
  // The key to check is the one in the call. Nothing is saved here, so the status cache is left
  // alone.
  co_return co_await providers::validate_provider_key(*providers, *provider, call.get<std::string>("apiKey"));
}

Task<Result<void>> set_cloud_api_key_model(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  // An absent model is passed to the store as an empty optional. The change goes through
  // `change_key`, so the cached status is dropped here as well.
  co_return co_await change_key(
      call, [provider = *provider, model = call.get_optional<std::string>("model")](
                providers::ApiKeyStore& store) mutable { return store.set_api_key_model(provider, std::move(model)); });
}

Task<Result<std::string>> get_cloud_model(Call& call) {
  auto provider = provider_argument(call);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto model = co_await with_key_store<std::string>(
      call, [provider = *provider](providers::ApiKeyStore& store) -> Result<std::string> {
        return store.get_configured_model(provider);
      });
  // Any failure of the store falls back to the provider's default model, so past the provider
  // check this command always replies with a model name.
  if (!model) co_return std::string(providers::default_model_for_provider(*provider));
  co_return std::move(*model);
}

Result<std::string> get_default_cloud_model(Call& call) {
  auto provider = QL_TRY(provider_argument(call));
  return std::string(providers::default_model_for_provider(provider));
}

Task<Result<std::vector<providers::CloudModelInfo>>> get_available_cloud_models(Call& call) {
  auto providers = services<providers::ProviderServices>(call);
  // The provider's name is passed on as plain text, without the parse the other commands make, so
  // a name that is not known is left to the listing function.
  co_return co_await providers::list_provider_models(*providers, call.get<std::string>("provider"));
}

Task<Result<std::vector<providers::ApiKeyStatus>>> get_cloud_api_key_status(Call& call) {
  auto providers = services<providers::ProviderServices>(call);
  // The handle is captured by copy for use on the pool. The clock and the key store are fetched
  // inside the job, and what `key_store()` returns lives until the `statuses` call is over, so the
  // raw pointer is valid throughout it.
  co_return co_await run_blocking(providers->runtime, [providers]() -> Result<std::vector<providers::ApiKeyStatus>> {
    return providers->key_status->statuses(providers->clock(), providers->key_store().get());
  });
}

}  // namespace ql::commands::bodies
