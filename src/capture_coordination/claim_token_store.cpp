// Keeps claim tokens in a memory map backed by a credential store when there is one. Saving and
// forgetting change memory first and the credential store second; loading asks memory first and
// caches what the store returns. Once the store reports itself unavailable, a flag makes later
// calls work from memory alone. The mutex is released before the credential store is used, and
// must be, because entry() locks it again through durable().
#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::claim_token_store"
#include "capture_coordination/claim_token_store.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"

namespace ql::capture_coordination {
namespace {

using Kind = platform::CredentialError::Kind;

}  // namespace

std::string claim_token_account(const ClaimTokenKey& key) {
  // Environment "prod", workspace "w1" and claim "c9" give "prod:w1:capture-claim-c9". Tokens
  // already stored are found by this exact text, so changing the format would lose them.
  return fmt::format("{}:{}:capture-claim-{}", key.environment, key.workspace_id, key.claim_id);
}

ClaimTokenStore::ClaimTokenStore(std::shared_ptr<platform::CredentialStore> credentials)
    : credentials_(std::move(credentials)) {
  if (!credentials_) note_unavailable();
}

bool ClaimTokenStore::durable() const {
  std::lock_guard lock(mutex_);
  return !unavailable_;
}

void ClaimTokenStore::note_unavailable() {
  {
    std::lock_guard lock(mutex_);
    // Returning when the flag is already set keeps the warning to one per store.
    if (unavailable_) return;
    unavailable_ = true;
  }
  QL_WARN("[CaptureCoordination]",
          "No credential store is available; capture claim tokens are kept in memory only, and after a restart "
          "persisted claims are resolved again without their tokens");
}

std::unique_ptr<platform::CredentialEntry> ClaimTokenStore::entry(const ClaimTokenKey& key) {
  // Also protects the dereference below: a null credential store set the flag in the constructor.
  if (!durable()) return nullptr;
  auto opened = credentials_->open(kClaimTokenService, claim_token_account(key));
  if (opened) return std::move(*opened);
  if (opened.error().kind == Kind::Unavailable)
    note_unavailable();
  else
    QL_WARN("[CaptureCoordination]", "Failed to open the claim token entry of claim {}: {}", key.claim_id,
            opened.error().message);
  return nullptr;
}

void ClaimTokenStore::save(const ClaimTokenKey& key, const std::string& token) {
  {
    std::lock_guard lock(mutex_);
    // Done before the durable write, so the token is usable in this process even if that write
    // fails.
    memory_.insert_or_assign(key, token);
  }
  auto stored = entry(key);
  if (!stored) return;
  if (auto written = stored->write(token); !written) {
    if (written.error().kind == Kind::Unavailable) note_unavailable();
    else QL_WARN("[CaptureCoordination]", "Failed to keep the token of claim {}: {}", key.claim_id, written.error().message);
  }
}

std::optional<std::string> ClaimTokenStore::load(const ClaimTokenKey& key) {
  {
    std::lock_guard lock(mutex_);
    if (auto kept = memory_.find(key); kept != memory_.end()) return kept->second;
  }
  auto stored = entry(key);
  if (!stored) return std::nullopt;
  auto token = stored->read();
  if (!token) {
    if (token.error().kind == Kind::Unavailable) note_unavailable();
    else if (token.error().kind != Kind::NoEntry)
      QL_WARN("[CaptureCoordination]", "Failed to read the token of claim {}: {}", key.claim_id, token.error().message);
    // A missing entry is an ordinary answer and is not logged; nothing is cached on failure, so
    // the next load asks again.
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  memory_.insert_or_assign(key, *token);
  return std::move(*token);
}

void ClaimTokenStore::forget(const ClaimTokenKey& key) {
  {
    std::lock_guard lock(mutex_);
    memory_.erase(key);
  }
  auto stored = entry(key);
  if (!stored) return;
  // An entry that does not exist counts as forgotten, which makes repeated calls harmless.
  if (auto removed = stored->remove(); !removed && removed.error().kind != Kind::NoEntry) {
    if (removed.error().kind == Kind::Unavailable) note_unavailable();
    else QL_WARN("[CaptureCoordination]", "Failed to forget the token of claim {}: {}", key.claim_id, removed.error().message);
  }
}

}  // namespace ql::capture_coordination
