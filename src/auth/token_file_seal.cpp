/*
 * Encrypts and decrypts the token file's content with one key, which is fetched from the
 * credential store and then kept in memory. Both directions take the mutex, get the key through
 * key() and run one OpenSSL cipher context; only sealing may create a key. Sealing joins magic,
 * nonce, ciphertext and tag in one string, and opening cuts that layout apart by fixed offsets.
 * Failures come back as a SealFailure whose kind tells the caller whether the credential store
 * itself failed.
 */
#include "auth/token_file_seal.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace ql::auth {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

std::unexpected<SealFailure> seal_fail(SealFailure::Kind kind, std::string message) {
  return std::unexpected(SealFailure{kind, std::move(message)});
}

// A missing entry becomes NoKey, not StoreFailed, because TokenStore gives up on the keyring for
// the session when it sees StoreFailed.
std::unexpected<SealFailure> store_failure(const platform::CredentialError& error) {
  if (error.kind == platform::CredentialError::Kind::NoEntry) return seal_fail(SealFailure::Kind::NoKey, error.message);
  return seal_fail(SealFailure::Kind::StoreFailed, error.message);
}

// The loop variable is unsigned so that bytes from 0x80 up format as two digits: the bytes 0x0a
// 0xff give "0aff".
std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Accepts only what to_hex writes: an even count of lowercase digits. "0a" gives 0 * 16 + 10 = 10,
// while "0A" or "abc" gives nullopt.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// These carry no length, so it is passed separately. The pointers last only until the string is
// resized, which is why seal() sizes its output before taking any.
const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

TokenFileSeal::TokenFileSeal(std::shared_ptr<platform::CredentialStore> store, std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

// Needs mutex_ held by the caller, since it reads and sets key_ without locking. The order is
// memory, then the stored entry, then a new key if `create` allows it. A stored key that is
// malformed is reported and left in place, even when `create` is true.
SealResult<std::string> TokenFileSeal::key(bool may_use_store, bool create) {
  if (key_) return *key_;
  if (!may_use_store || !store_) return seal_fail(SealFailure::Kind::NoKey, "the keyring may not be asked");
  auto entry = store_->open(service_, kTokenSealKeyAccount);
  if (!entry) return seal_fail(SealFailure::Kind::StoreFailed, entry.error().message);
  auto stored = (*entry)->read();
  if (stored) {
    auto bytes = from_hex(*stored);
    if (!bytes || bytes->size() != kKeyBytes)
      return seal_fail(SealFailure::Kind::Corrupt, "the stored key is malformed");
    key_ = std::move(*bytes);
    return *key_;
  }
  // Only a definite NoEntry leads to a new key. Making one after any other read error could
  // overwrite a key that still exists, and the files sealed with it would no longer open.
  if (stored.error().kind != platform::CredentialError::Kind::NoEntry || !create) return store_failure(stored.error());
  std::string fresh(kKeyBytes, '\0');
  if (RAND_bytes(bytes_of(fresh), static_cast<int>(fresh.size())) != 1)
    return seal_fail(SealFailure::Kind::Corrupt, "no random bytes for a key");
  const std::string hex = to_hex(fresh);
  if (auto written = (*entry)->write(hex); !written) return store_failure(written.error());
  // A key the store does not give back as written would seal files that
  // never open again.
  auto read_back = (*entry)->read();
  if (!read_back) return store_failure(read_back.error());
  if (*read_back != hex) return seal_fail(SealFailure::Kind::StoreFailed, "the keyring kept another key");
  // Set only after the read-back matched, so a key the store failed to keep never serves a later
  // call from memory.
  key_ = std::move(fresh);
  return *key_;
}

SealResult<std::string> TokenFileSeal::seal(std::string_view text, bool may_use_store) {
  std::lock_guard lock(mutex_);
  auto k = key(may_use_store, true);
  if (!k) return std::unexpected(std::move(k.error()));
  // Drawn anew for each call: GCM loses its protection if one key ever encrypts two texts with the
  // same nonce.
  std::array<unsigned char, kNonceBytes> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
    return seal_fail(SealFailure::Kind::Corrupt, "no random bytes for a nonce");
  Cipher ctx(EVP_CIPHER_CTX_new());
  std::string out(kTokenSealMagic);
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  // The body starts at 8 + 12 = 20. A text of 100 bytes gives an output of 136 bytes, with the tag
  // at offset 120.
  const std::size_t body_at = out.size();
  out.resize(body_at + text.size() + kTagBytes);
  int len = 0, extra = 0;
  // The order matters: cipher, nonce length, then key and nonce, then the magic, then the text.
  // The tag can be fetched only after the final step. `len` is overwritten by the second update,
  // so it then counts ciphertext alone.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(*k), nonce.data()) == 1 &&
      // The magic is authenticated too: a file cannot be re-labelled.
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(kTokenSealMagic), kTokenSealMagic.size()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes_of(out) + body_at, &len, bytes_of(text), static_cast<int>(text.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + body_at + len, &extra) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes_of(out) + body_at + text.size()) == 1;
  if (!ok) return seal_fail(SealFailure::Kind::Corrupt, "encryption failed");
  return out;
}

SealResult<std::string> TokenFileSeal::open(std::string_view bytes, bool may_use_store) {
  // The size check keeps the subtraction for `body` from wrapping below zero. The shortest input
  // accepted is 8 + 12 + 16 = 36 bytes, which is a sealed empty text.
  if (!is_sealed(bytes) || bytes.size() < kTokenSealMagic.size() + kNonceBytes + kTagBytes)
    return seal_fail(SealFailure::Kind::Corrupt, "not a sealed token file");
  std::lock_guard lock(mutex_);
  // Never creates a key: a new one could not open bytes that are already sealed.
  auto k = key(may_use_store, false);
  if (!k) return std::unexpected(std::move(k.error()));
  const auto nonce = bytes.substr(kTokenSealMagic.size(), kNonceBytes);
  const auto body = bytes.substr(kTokenSealMagic.size() + kNonceBytes,
                                 bytes.size() - kTokenSealMagic.size() - kNonceBytes - kTagBytes);
  std::string tag(bytes.substr(bytes.size() - kTagBytes));
  std::string out(body.size(), '\0');
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0, extra = 0;
  // The tag must be set before the final step, which is where it is checked. Until then `out`
  // holds unverified plaintext, so it is returned only when the whole chain succeeded.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(*k), bytes_of(nonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(kTokenSealMagic), kTokenSealMagic.size()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), bytes_of(out), &len, bytes_of(body), static_cast<int>(body.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes_of(tag)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytes_of(out) + len, &extra) == 1;
  if (!ok) return seal_fail(SealFailure::Kind::Corrupt, "the token file does not open with the keyring's key");
  return out;
}

}  // namespace ql::auth
