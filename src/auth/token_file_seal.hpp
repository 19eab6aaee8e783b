#pragma once
// The token file's protection at rest. Windows keeps the file under the
// user's data protection; here its content is encrypted (AES-256-GCM) with
// a key that lives in the desktop's keyring, so the file alone gives away
// nothing: whoever copies it also needs the user's unlocked keyring.
//
// A sealed file is the 8 bytes "\xffQLSEAL1" (never the start of UTF-8
// text, so a file holding the plain JSON text is told apart), a 12-byte
// nonce, the ciphertext and the 16-byte tag. The key is 32 random bytes,
// kept as 64 hex digits in the credential store under the service
// "com.quillory.recorder" and the account "auth_tokens_file_key"; it is made
// by the first seal that finds none and then held in memory for the
// process's life.
//
// Every call may block on the credential store. Safe for concurrent use by
// multiple threads.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace ql::auth {

inline constexpr std::string_view kTokenSealMagic{"\xffQLSEAL1", 8};
inline constexpr std::string_view kTokenSealKeyAccount = "auth_tokens_file_key";

struct SealFailure {
  enum class Kind : std::uint8_t {
    NoKey,        // no key is stored, or the store may not be asked
    StoreFailed,  // the credential store failed (unavailable, refused)
    Corrupt,      // the sealed bytes do not open with the key
  };
  Kind kind = Kind::Corrupt;
  std::string message;  // never holds a secret
};

template <class T>
using SealResult = std::expected<T, SealFailure>;

class TokenFileSeal {
 public:
  // `service`: where the key entry lives (the token store's service).
  TokenFileSeal(std::shared_ptr<platform::CredentialStore> store, std::string service);

  static bool is_sealed(std::string_view bytes) { return bytes.starts_with(kTokenSealMagic); }

  // `text` sealed with the key, made and stored first when none exists.
  // With `may_use_store` false only a key already held in memory serves.
  SealResult<std::string> seal(std::string_view text, bool may_use_store);
  // The text of sealed `bytes` (which must start with the magic).
  SealResult<std::string> open(std::string_view bytes, bool may_use_store);

 private:
  SealResult<std::string> key(bool may_use_store, bool create);

  std::shared_ptr<platform::CredentialStore> store_;
  std::string service_;
  std::mutex mutex_;
  std::optional<std::string> key_;  // the 32 key bytes
};

}  // namespace ql::auth
