#include "transcription/deepgram_service.hpp"

namespace ql::transcription {

FixedDeepgramKeys::FixedDeepgramKeys(std::string key, std::optional<std::string> model)
    : key_(std::move(key)), model_(std::move(model)) {}

Result<std::string> FixedDeepgramKeys::stored_api_key() {
  std::lock_guard lock(mutex_);
  if (!key_) return fail("No API key configured for deepgram");
  return *key_;
}

std::string FixedDeepgramKeys::configured_model() {
  std::lock_guard lock(mutex_);
  return key_ && model_ ? *model_ : std::string(kDeepgramDefaultModel);
}

void FixedDeepgramKeys::set(std::optional<std::string> key, std::optional<std::string> model) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
  model_ = std::move(model);
}

std::shared_ptr<const DeepgramService> deepgram_service(const platform::AppHandle& app) {
  if (auto managed = app.state.try_get<DeepgramService>()) return managed;
  static const auto defaults = std::make_shared<const DeepgramService>();
  return defaults;
}

}  // namespace ql::transcription
