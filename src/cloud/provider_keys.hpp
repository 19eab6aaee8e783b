#pragma once
// The user's stored API keys for the outside AI providers, as the
// transcription and chat clients read them (get_stored_api_key).
//
// Until the credential store's key commands land the program manages no
// ProviderKeys, so every lookup answers "no key stored": the truth while no
// key can be stored. Tests manage one with fixed keys.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/cloud_error.hpp"
#include "core/error.hpp"
#include "platform/app_handle.hpp"

namespace ql::cloud {

struct StoredApiKey {
  std::string api_key;
  // The model saved with the key, when one was chosen.
  std::optional<std::string> model;
};

// Where the keys come from. Implementations must be safe for concurrent use
// by multiple threads.
class ProviderKeySource {
 public:
  virtual ~ProviderKeySource() = default;
  // None when no key is stored; an error text when the store cannot be read.
  virtual Result<std::optional<StoredApiKey>> stored_key(CloudProvider provider) = 0;
};

// Keys held in memory (tests). Safe for concurrent use by multiple threads.
class FixedProviderKeys final : public ProviderKeySource {
 public:
  void set(CloudProvider provider, std::optional<StoredApiKey> key);
  Result<std::optional<StoredApiKey>> stored_key(CloudProvider provider) override;

 private:
  std::mutex mutex_;
  std::map<CloudProvider, StoredApiKey> keys_;
};

// The managed state naming the key source.
struct ProviderKeys {
  std::shared_ptr<ProviderKeySource> source;
};

// The provider's stored key from the managed source; none when no source is
// managed. A store that cannot be read is an error text.
Result<std::optional<StoredApiKey>> get_stored_api_key(const platform::AppHandle& app, CloudProvider provider);

}  // namespace ql::cloud
