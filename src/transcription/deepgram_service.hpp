#pragma once
// Where the Deepgram client connects and with which key: the service's
// address (the real one in the program; tests put a loopback fake's
// ws:// address here) and the source of the user's Deepgram API key and
// chosen model.
//
// The key source is a stand-in until the credential store and the API-key
// commands land: the program manages no DeepgramService yet, so every
// connection attempt fails with "No API key configured", which is the truth
// while no key can be stored. Tests manage one with a fixed key.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "net/tls.hpp"
#include "platform/app_handle.hpp"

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

// The DeepgramService managed in `app.state`, or the defaults (the real
// address, no key) when none is managed.
std::shared_ptr<const DeepgramService> deepgram_service(const platform::AppHandle& app);

}  // namespace ql::transcription
