/*
 * Supplies the Deepgram key and model, either from the user's key store or from values held in
 * memory. A DeepgramService carries one such source, and load_deepgram_credentials queries it on
 * the blocking pool and settles which model to use. A missing source and a failed key lookup both
 * come out as no credentials.
 */
#include "transcription/deepgram_service.hpp"

#include "providers/api_keys.hpp"

namespace ql::transcription {
namespace {

// Deepgram's key and model as the user stored them.
class StoredDeepgramKeys final : public DeepgramKeySource {
 public:
  explicit StoredDeepgramKeys(std::shared_ptr<providers::ApiKeyStore> store) : store_(std::move(store)) {}
  Result<std::string> stored_api_key() override {
    // A store failure returns from here as this method's own error.
    auto stored = QL_TRY(store_->get_stored_api_key(providers::CloudProvider::Deepgram));
    return std::move(stored.api_key);
  }
  std::string configured_model() override { return store_->get_configured_model(providers::CloudProvider::Deepgram); }

 private:
  std::shared_ptr<providers::ApiKeyStore> store_;
};

}  // namespace

FixedDeepgramKeys::FixedDeepgramKeys(std::string key, std::optional<std::string> model)
    : key_(std::move(key)), model_(std::move(model)) {}

Result<std::string> FixedDeepgramKeys::stored_api_key() {
  std::lock_guard lock(mutex_);
  if (!key_) return fail("No API key configured for deepgram");
  return *key_;
}

std::string FixedDeepgramKeys::configured_model() {
  std::lock_guard lock(mutex_);
  // A model counts only together with a key; without a key the default is returned even if a model
  // was set.
  return key_ && model_ ? *model_ : std::string(kDeepgramDefaultModel);
}

// Replaces both values under one lock. Leaving out `model` clears the earlier one, so the default
// applies again.
void FixedDeepgramKeys::set(std::optional<std::string> key, std::optional<std::string> model) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
  model_ = std::move(model);
}

std::shared_ptr<const DeepgramService> stored_keys_deepgram_service(std::shared_ptr<providers::ApiKeyStore> store) {
  auto service = std::make_shared<DeepgramService>();
  // With a null store `keys` stays null, which load_deepgram_credentials answers with none.
  if (store) service->keys = std::make_shared<StoredDeepgramKeys>(std::move(store));
  return service;
}

Task<std::optional<DeepgramCredentials>> load_deepgram_credentials(Runtime& runtime,
                                                                   std::shared_ptr<const DeepgramService> service,
                                                                   std::string requested_model) {
  if (!service->keys) co_return std::nullopt;
  // The lambda owns a reference to the key source and its own copy of the model, so it needs
  // nothing from the caller while it waits for a pool thread.
  co_return co_await run_blocking(
      runtime, [keys = service->keys, model = std::move(requested_model)]() -> std::optional<DeepgramCredentials> {
        auto key = keys->stored_api_key();
        if (!key) return std::nullopt;
        // "nova-3" gives way to the configured model; a request for "nova-2" is kept as it is.
        return DeepgramCredentials{std::move(*key), model == kDeepgramDefaultModel ? keys->configured_model() : model};
      });
}

}  // namespace ql::transcription
