#pragma once
// The operating system's credential store: secrets kept for the current user
// under a service name and an account name, encrypted at rest by the store.
// API keys, the sign-in token set and the Notion connection keep their
// secrets here. Linux uses the desktop's Secret Service over D-Bus
// (LibsecretCredentialStore); tests use SimCredentialStore.
//
// A secret is a byte string (a std::string that may hold any bytes). Every
// call may block: it talks to another process and may wait for the user to
// unlock a keyring, so callers run it on the blocking pool, never on a
// runtime worker.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace ql::platform {

struct CredentialError {
  enum class Kind : std::uint8_t {
    NoEntry,      // nothing is stored for this service and account
    Unavailable,  // no credential store can be reached (no Secret Service runs)
    Failed,       // any other failure
  };
  Kind kind = Kind::Failed;
  // The store's own words; never holds a secret.
  std::string message;

  bool operator==(const CredentialError&) const = default;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

inline std::unexpected<CredentialError> credential_fail(CredentialError::Kind kind, std::string message) {
  return std::unexpected(CredentialError{kind, std::move(message)});
}

// One (service, account) entry. Safe for concurrent use by multiple threads.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The stored secret; NoEntry when none is stored.
  virtual CredentialResult<std::string> read() = 0;
  // Stores `secret`, replacing what the entry held (creating it when absent).
  virtual CredentialResult<void> write(std::string_view secret) = 0;
  // Removes the entry; NoEntry when there was none.
  virtual CredentialResult<void> remove() = 0;
};

// Safe for concurrent use by multiple threads.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The entry of `service` and `account`. Fails (Unavailable) when the store
  // cannot be reached; opening does not tell whether a secret is stored.
  virtual CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service,
                                                                  std::string_view account) = 0;
};

}  // namespace ql::platform
