#pragma once
// Where the Deepgram client connects and with which key: the service's
// address (the real one in the program; tests put a loopback fake's
// ws:// address here) and the source of the user's Deepgram API key and
// chosen model.
//
// The program's is the real address with the key and model the user stored
// in the API key store (providers::ApiKeyStore); the transcription services
// record holds it. Tests give theirs a fixed key or a loopback address.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/runtime.hpp"
#include "net/tls.hpp"

namespace ql::providers {
class ApiKeyStore;
}  // namespace ql::providers

namespace ql::transcription {

inline constexpr const char* kDeepgramBaseUrl = "wss://api.deepgram.com";
inline constexpr const char* kDeepgramDefaultModel = "nova-3";

// The user's stored Deepgram key and model. Implementations must be safe
// for concurrent use by multiple threads.
class DeepgramKeySource {
 public:
  virtual ~DeepgramKeySource() = default;
  // The stored API key; an error text when none is stored or the store
  // cannot be read (the client treats every error alike).
  virtual Result<std::string> stored_api_key() = 0;
  // The model chosen for Deepgram; "nova-3" when none was chosen.
  virtual std::string configured_model() = 0;
};

// A key held in memory (tests, and the program until keys can be stored).
class FixedDeepgramKeys final : public DeepgramKeySource {
 public:
  FixedDeepgramKeys() = default;
  FixedDeepgramKeys(std::string key, std::optional<std::string> model = std::nullopt);
  Result<std::string> stored_api_key() override;
  std::string configured_model() override;
  void set(std::optional<std::string> key, std::optional<std::string> model = std::nullopt);

 private:
  std::mutex mutex_;
  std::optional<std::string> key_;
  std::optional<std::string> model_;
};

struct DeepgramService {
  // "wss://" and the API host; "ws://127.0.0.1:<port>" for a loopback fake.
  std::string base_url = kDeepgramBaseUrl;
  // Extra certificate authorities (a test CA); the system's are always trusted.
  net::TlsTrust trust;
  // None: no key can be loaded.
  std::shared_ptr<DeepgramKeySource> keys;
};

// The real address, with the keys of `store` (no key when it is null).
std::shared_ptr<const DeepgramService> stored_keys_deepgram_service(std::shared_ptr<providers::ApiKeyStore> store);

struct DeepgramCredentials {
  std::string api_key;
  std::string model;
};
// The service's key, and `requested_model` unless that is "nova-3", which
// stands for the model the user configured. Read on the blocking pool (the
// key store may wait on the credential store). None when there is no key.
Task<std::optional<DeepgramCredentials>> load_deepgram_credentials(Runtime& runtime,
                                                                   std::shared_ptr<const DeepgramService> service,
                                                                   std::string requested_model);

}  // namespace ql::transcription
