/*
 * Looks up API keys through the managed source and implements the in-memory source behind a mutex.
 */
#include "cloud/provider_keys.hpp"

namespace ql::cloud {

void FixedProviderKeys::set(CloudProvider provider, std::optional<StoredApiKey> key) {
  std::lock_guard lock(mutex_);
  // A key replaces any earlier one; none removes the entry.
  if (key)
    keys_[provider] = std::move(*key);
  else
    keys_.erase(provider);
}

Result<std::optional<StoredApiKey>> FixedProviderKeys::stored_key(CloudProvider provider) {
  std::lock_guard lock(mutex_);
  if (auto it = keys_.find(provider); it != keys_.end()) return std::optional<StoredApiKey>(it->second);
  return std::optional<StoredApiKey>();
}

Result<std::optional<StoredApiKey>> get_stored_api_key(const platform::AppHandle& app, CloudProvider provider) {
  auto managed = app.state.try_get<ProviderKeys>();
  // A missing state and a null source both mean no key, not an error.
  if (!managed || !managed->source) return std::optional<StoredApiKey>();
  return managed->source->stored_key(provider);
}

}  // namespace ql::cloud
