#pragma once
// Where the token of a persisted capture claim is kept: the credential
// store (service "com.quillory.recorder.capture", account
// "<environment>:<workspace id>:capture-claim-<claim id>"), never the
// database. A claim token proves a lease to the cloud like a bearer
// credential, so the claims table's `claim_token` column is written as NULL
// (and the stored copy of the resolve request without its token), and the
// claims code puts the token back from here when it reads a claim.
//
// Without a credential store (no Secret Service runs), a token is kept in
// this process's memory only, and the log says once that a restart will
// resolve persisted claims again without their tokens. Any other failure
// of the store is logged (never with the token) and the memory copy still
// serves this process.
//
// Every operation may block on the credential store: call it from a
// blocking worker. Safe for concurrent use by multiple threads.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "platform/credential_store.hpp"

namespace ql::capture_coordination {

inline constexpr const char* kClaimTokenService = "com.quillory.recorder.capture";

struct ClaimTokenKey {
  std::string workspace_id;
  std::string environment;  // "production", "staging" or "local"
  std::string claim_id;
  auto operator<=>(const ClaimTokenKey&) const = default;
};

// "<environment>:<workspace id>:capture-claim-<claim id>", the parts as
// they are.
std::string claim_token_account(const ClaimTokenKey& key);

class ClaimTokenStore {
 public:
  // `credentials` null: memory only from the start.
  explicit ClaimTokenStore(std::shared_ptr<platform::CredentialStore> credentials);

  void save(const ClaimTokenKey& key, const std::string& token);
  // The token kept for the claim, or none.
  std::optional<std::string> load(const ClaimTokenKey& key);
  void forget(const ClaimTokenKey& key);

  // Whether tokens go to the credential store (false once it was found
  // missing).
  bool durable() const;

 private:
  // The entry of `key`, or null when the store is missing (said once).
  std::unique_ptr<platform::CredentialEntry> entry(const ClaimTokenKey& key);
  void note_unavailable();

  std::shared_ptr<platform::CredentialStore> credentials_;
  mutable std::mutex mutex_;
  bool unavailable_ = false;
  std::map<ClaimTokenKey, std::string> memory_;
};

}  // namespace ql::capture_coordination
