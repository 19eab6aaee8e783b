#pragma once
// The signed-in user's token set (stored_tokens.hpp) kept across restarts.
//
// The canonical copy is the file ".auth_tokens" in the application's local
// data folder, written atomically with mode 0600 and sealed with a key held
// in the keyring (token_file_seal.hpp); without a keyring the file holds the
// plain text (still 0600) and a warning says so once. The same text is
// mirrored into the credential store (service "com.quillory.recorder",
// account "auth_tokens"), and the process keeps a copy in memory.
//
// After the first failure of the credential store, or a text that reads
// back different from what was written, the store works from the file alone
// for the rest of the process (file-only mode; a clear still asks the
// credential store). A file that holds the plain text (an older version's,
// or one written without a keyring) is read as it is and sealed by the next
// write.
//
// Every operation may block (the file, the credential store, the store's
// gate): call them on the blocking pool. Any thread may call any operation;
// the slow part of every read, write and clear runs under one gate, and
// reads served from memory take only a reader lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "auth/stored_tokens.hpp"
#include "auth/token_file_seal.hpp"
#include "cloud/environment.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/credential_store.hpp"

namespace ql::auth {

inline constexpr std::string_view kTokenCredentialService = "com.quillory.recorder";
inline constexpr std::string_view kTokenCredentialAccount = "auth_tokens";
inline constexpr std::string_view kTokenFileName = ".auth_tokens";
// save_access_token_directly's lifetime: 365 days.
inline constexpr std::chrono::seconds kDirectTokenLifetime{31'536'000};
// A granted lifetime past this is stored as this (ten years), so that the
// expiry stays a date.
inline constexpr std::chrono::seconds kLongestTokenLifetime{315'360'000};

struct TokenStoreOptions {
  std::shared_ptr<platform::CredentialStore> credentials;
  // The source of "now" for expiry times.
  std::shared_ptr<Clock> clock;
  // The folder that holds the token file (the local application data
  // folder, "com.quillory.recorder" in it); none when it is unknown.
  std::function<std::optional<std::filesystem::path>()> token_folder;
};

class TokenStore final : public cloud::TokenStore {
 public:
  explicit TokenStore(TokenStoreOptions options);

  // The stored token text: from memory, else the file when it holds a
  // token record (read_stored_tokens accepts it; an empty, cut or foreign
  // file is passed over like a sealed file that does not open), else the
  // credential store (then copied into the file, replacing what was there).
  // "Not authenticated" when nothing is stored.
  Result<std::string> read_token_record() const;
  // Writes `json` to the file (its error texts, nothing else changed on
  // failure), then to memory and the credential store, whose failures only
  // set file-only mode: once the file is written the write succeeds.
  Result<void> write_token_record(std::string_view json);
  // <token_folder>/.auth_tokens.
  std::optional<std::filesystem::path> token_file_path() const;

  // Stores a granted token set: expiry now + `expires_in`, lifetime
  // `expires_in` (at most kLongestTokenLifetime), `environment`.
  Result<void> save_tokens(std::string_view access_token, std::string_view refresh_token, std::uint64_t expires_in,
                           QuilloryEnvironment environment);
  // The same, refused ("The sign-in changed while the access token was
  // being refreshed") when the tokens were cleared or replaced since
  // `generation` was read: a refresh in flight neither signs a user who
  // signed out back in nor replaces a newer sign-in.
  Result<void> save_refreshed_tokens(std::string_view access_token, std::string_view refresh_token,
                                     std::uint64_t expires_in, QuilloryEnvironment environment,
                                     std::uint64_t generation);
  // A bare access token valid for 365 days, without a refresh token: local
  // when `use_local`, else staging when `use_staging`, else production.
  Result<void> save_access_token_directly(std::string_view access_token, std::optional<bool> use_staging,
                                          std::optional<bool> use_local);
  // Removes the credential-store entry (even in file-only mode), the file
  // and the memory copy, in that order; a failing step leaves the later
  // ones undone. A desktop without any credential store (Unavailable) has
  // no entry to remove: the file and the memory copy still go. Errors: "Failed to access credentials during logout: …",
  // "Failed to delete credentials during logout: …", "Failed to delete
  // stale token file: …".
  Result<void> clear_stored_tokens();

  // cloud::TokenStore: the stored tokens' environment by name.
  Result<std::string> stored_tokens_environment() const override;
  // The stored tokens' effective environment; the read's or the parser's
  // error text.
  Result<QuilloryEnvironment> stored_environment() const;
  // The stored access token; the same errors.
  Result<std::string> load_stored_access_token() const;
  // The stored access token's subject and the tokens' environment; none
  // when nothing usable is stored.
  std::optional<std::pair<std::string, QuilloryEnvironment>> stored_account_subject() const;

  // Counts clears and writes; a save that began before one can tell.
  std::uint64_t cache_generation() const { return generation_.load(); }
  bool file_only_mode() const { return file_only_.load(); }
  const std::shared_ptr<Clock>& clock() const { return options_.clock; }

 private:
  Result<void> write_record(std::string_view json, std::optional<std::uint64_t> expected_generation);
  Result<void> save(StoredTokens tokens, std::optional<std::uint64_t> expected_generation);
  Result<void> save_granted(std::string_view access_token, std::string_view refresh_token, std::uint64_t expires_in,
                            QuilloryEnvironment environment, std::optional<std::uint64_t> expected_generation);
  platform::CredentialResult<std::unique_ptr<platform::CredentialEntry>> open_token_entry() const;
  // Under the gate: the file's text, or none (missing, unreadable).
  std::optional<std::string> read_token_file() const;
  // Under the gate: replaces the file atomically.
  Result<void> write_token_file(std::string_view json) const;
  void fill_cache(std::string text, std::uint64_t noted_generation) const;
  void enter_file_only_mode() const;

  TokenStoreOptions options_;
  mutable TokenFileSeal seal_;
  // The slow part of every read, write and clear. Taken before cache_lock_.
  mutable std::mutex gate_;
  mutable std::shared_mutex cache_lock_;
  mutable std::optional<std::string> cache_;
  std::atomic<std::uint64_t> generation_{0};
  mutable std::atomic<bool> file_only_{false};
  mutable std::atomic<bool> unsealed_warned_{false};
  mutable std::atomic<bool> absence_noted_{false};
};

}  // namespace ql::auth
