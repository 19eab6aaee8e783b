// Keeps the signed-in user's token record in three places: memory, a file and the keyring. Reads
// try them in that order and copy what they find into memory, while writes go to the file first,
// then memory, then the keyring. The gate lets one uncached read, write or clear run at a time,
// and the cache lock, always taken after it, guards the memory copy. Each write or clear raises a
// generation number, by which a slow refresh learns that its result is out of date. Once the
// keyring fails, a flag makes reads and writes use the file alone.
#define QL_LOG_TARGET "quillory_recorder_lib::auth::token_store"
#include "auth/token_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cloud/access_token_subject.hpp"
#include "cloud/auth_context.hpp"
#include "core/logger.hpp"
#include "core/temp_file.hpp"
#include "core/text.hpp"

namespace ql::auth {
namespace {

std::string system_text(int err) { return std::system_category().message(err); }

// Writes all of `bytes` to `fd`; the system's error text on failure.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes: if 4 of 10 are written, the loop goes on with the
    // remaining 6. A call interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// The seal is built from options_, not from the moved-out parameter. Members are initialised in
// declaration order, so options_ has to stay declared before seal_.
TokenStore::TokenStore(TokenStoreOptions options)
    : options_(std::move(options)), seal_(options_.credentials, std::string(kTokenCredentialService)) {}

std::optional<std::filesystem::path> TokenStore::token_file_path() const {
  if (!options_.token_folder) return std::nullopt;
  auto folder = options_.token_folder();
  if (!folder) return std::nullopt;
  return *folder / kTokenFileName;
}

platform::CredentialResult<std::unique_ptr<platform::CredentialEntry>> TokenStore::open_token_entry() const {
  if (!options_.credentials)
    return platform::credential_fail(platform::CredentialError::Kind::Unavailable, "no credential store");
  return options_.credentials->open(kTokenCredentialService, kTokenCredentialAccount);
}

// exchange returns the old value, so the warning is logged only on the first switch. None of the
// methods here sets the flag back.
void TokenStore::enter_file_only_mode() const {
  if (!file_only_.exchange(true))
    QL_WARN("[TokenStore]", "Native credential storage unavailable; using the file fallback for this app session");
}

// The generation is compared under the same lock that write_record and clear_stored_tokens hold
// while they change it, so the check and the store cannot be split by either.
void TokenStore::fill_cache(std::string text, std::uint64_t noted_generation) const {
  std::unique_lock lock(cache_lock_);
  // A clear since the read began wins: its text is no longer stored.
  if (generation_.load() == noted_generation) cache_ = std::move(text);
}

// Every failure returns nullopt, which sends read_token_record on to the keyring. Both sealed and
// plain files are accepted, told apart by the magic.
std::optional<std::string> TokenStore::read_token_file() const {
  auto path = token_file_path();
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (TokenFileSeal::is_sealed(bytes)) {
    auto text = seal_.open(bytes, !file_only_.load());
    if (!text) {
      // Only a failing store turns the keyring off. With a missing key or a file that does not
      // open, the keyring may still hold the tokens, so the caller goes on to ask it.
      if (text.error().kind == SealFailure::Kind::StoreFailed) enter_file_only_mode();
      QL_DEBUG("[TokenStore]", "The token file could not be opened: {}", text.error().message);
      return std::nullopt;
    }
    bytes = std::move(*text);
  }
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  // A file that holds no token record (emptied, cut short, or put there by
  // something else) must not stand in for the tokens the keyring still
  // holds: it is passed over as a sealed file that does not open is.
  if (auto record = read_stored_tokens(bytes); !record) {
    QL_DEBUG("[TokenStore]", "The token file holds no token record: {}", record.error().message);
    return std::nullopt;
  }
  return bytes;
}

// Looks in memory twice. Of two readers that find it empty, the first takes the gate and fills it;
// the second finds the record on its second look and touches neither file nor keyring.
Result<std::string> TokenStore::read_token_record() const {
  {
    std::shared_lock lock(cache_lock_);
    if (cache_) return *cache_;
  }
  std::lock_guard gate(gate_);
  {
    std::shared_lock lock(cache_lock_);
    if (cache_) return *cache_;
  }
  const auto noted = generation_.load();
  if (auto text = read_token_file()) {
    QL_INFO("[TokenStore]", "Found tokens in canonical fallback file");
    fill_cache(*text, noted);
    return std::move(*text);
  }
  // Read again here because read_token_file may have just set the flag, in which case the keyring
  // is not asked a second time.
  if (!file_only_.load()) {
    auto entry = open_token_entry();
    if (!entry) {
      enter_file_only_mode();
    } else if (auto secret = (*entry)->read()) {
      QL_INFO("[TokenStore]", "Recovered tokens from keyring");
      // Writes the recovered record to the file so that later starts find it there. A failure is
      // only logged, as the tokens are already in hand.
      if (auto seeded = write_token_file(*secret); !seeded)
        QL_WARN("[TokenStore]", "Failed to seed canonical fallback from keyring: {}", seeded.error().message);
      fill_cache(*secret, noted);
      return std::move(*secret);
    } else if (secret.error().kind != platform::CredentialError::Kind::NoEntry) {
      // NoEntry means the keyring works but holds nothing, so it stays in use; any other error
      // switches it off.
      enter_file_only_mode();
    }
  }
  // Signed out is an ordinary state, asked about every few seconds: said
  // once, until tokens are stored again.
  if (!absence_noted_.exchange(true)) QL_INFO("[TokenStore]", "No stored authentication tokens found");
  return fail(std::string(cloud::kNotAuthenticatedText));
}

Result<void> TokenStore::write_token_record(std::string_view json) { return write_record(json, std::nullopt); }

// The file decides the result: if it cannot be written, the call fails with memory, generation and
// the token's keyring entry unchanged. Once it is written the call succeeds, and a keyring failure
// only switches to file-only mode.
Result<void> TokenStore::write_record(std::string_view json, std::optional<std::uint64_t> expected_generation) {
  std::lock_guard gate(gate_);
  // Checked with the gate held, so no clear or other save can slip in before the write. A refresh
  // that noted 4 is refused if a sign-out has since made it 5; a sign-in passes no number and
  // always goes ahead.
  if (expected_generation && *expected_generation != generation_.load())
    return fail("The sign-in changed while the access token was being refreshed");
  QL_TRY(write_token_file(json));
  absence_noted_.store(false);
  {
    std::unique_lock lock(cache_lock_);
    cache_ = std::string(json);
    generation_.fetch_add(1);
  }
  // write_token_file may have set this while looking for the sealing key, and then the token entry
  // is not tried.
  if (file_only_.load()) return {};
  auto entry = open_token_entry();
  if (!entry || !(*entry)->write(json)) {
    enter_file_only_mode();
    return {};
  }
  auto read_back = (*entry)->read();
  if (!read_back) {
    enter_file_only_mode();
    return {};
  }
  // Reads the entry back because a write that reports success may still have kept something else.
  // On a mismatch the file already holds the right record, so the save still counts as done.
  if (*read_back != json) {
    QL_ERROR("[TokenStore]", "Keyring verification mismatch; canonical file retained");
    enter_file_only_mode();
    return {};
  }
  QL_INFO("[TokenStore]", "Keyring save verified");
  return {};
}

// Replaces the file in one step: the content goes to a temporary file in the same folder, which is
// then moved onto the real name. A failure before the move leaves the old file as it was.
Result<void> TokenStore::write_token_file(std::string_view json) const {
  auto path = token_file_path();
  if (!path) return fail("Could not determine data directory");
  if (!path->has_parent_path()) return fail("Secret file has no parent directory");
  const auto folder = path->parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create directory: {}", ec.message()));

  // The file holds the sealed text; without a key it holds the text itself,
  // readable by this user only (the temporary file is made with mode 0600
  // and keeps it through the rename).
  std::string content;
  if (auto sealed = seal_.seal(json, !file_only_.load())) {
    content = std::move(*sealed);
  } else {
    if (sealed.error().kind == SealFailure::Kind::StoreFailed) enter_file_only_mode();
    if (!unsealed_warned_.exchange(true))
      QL_WARN("[TokenStore]",
              "No keyring key protects the token file; it is kept unencrypted, readable by this user only");
    content = std::string(json);
  }

  auto temp = TempFile::create_in(folder, std::string(kTokenFileName) + ".", "");
  if (!temp) return fail(fmt::format("Failed to create temporary secret file: {}", temp.error().message));
  // O_NOFOLLOW makes the open fail if the temporary name has become a symbolic link, so the tokens
  // are not written to wherever it points.
  const int fd = ::open(temp->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(fmt::format("Failed to write secret file: {}", system_text(errno)));
  if (auto written = write_all(fd, content); !written) {
    ::close(fd);
    return fail(fmt::format("Failed to write secret file: {}", written.error().message));
  }
  // Flushed before the move, so that a crash cannot leave the final name pointing at content that
  // never reached the disk.
  if (::fsync(fd) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return fail(fmt::format("Failed to flush secret file: {}", system_text(err)));
  }
  ::close(fd);
  if (auto moved = temp->move_onto(*path); !moved)
    return fail(fmt::format("Failed to replace secret file atomically: {}", moved.error().message));
  QL_INFO("[TokenStore]", "Saved tokens to fallback file");
  return {};
}

// The keyring entry goes first, then the file, then memory. If the file went first and the keyring
// then failed, the next uncached read would recover the tokens from the keyring and write the file
// anew.
Result<void> TokenStore::clear_stored_tokens() {
  QL_INFO("[TokenStore]", "Clearing tokens");
  std::lock_guard gate(gate_);
  auto entry = open_token_entry();
  if (!entry && entry.error().kind == platform::CredentialError::Kind::Unavailable) {
    // No credential store runs on this desktop (no Secret Service): nothing
    // can be deleted there, and refusing would leave the user signed in for
    // good. The file and the memory copy are what sign the user in here.
    enter_file_only_mode();
    QL_WARN("[TokenStore]", "No credential store to clear tokens from; removing the token file only");
  } else if (!entry) {
    enter_file_only_mode();
    // Returns before the file or memory is touched, so a failed sign-out leaves the user signed in
    // and can be tried again.
    return fail(fmt::format("Failed to access credentials during logout: Failed to create keyring entry: {}",
                            entry.error().message));
  } else if (auto removed = (*entry)->remove()) {
    QL_INFO("[TokenStore]", "Tokens deleted from keyring");
  } else if (removed.error().kind == platform::CredentialError::Kind::NoEntry) {
    QL_INFO("[TokenStore]", "No tokens in keyring to delete");
  } else {
    enter_file_only_mode();
    return fail(fmt::format("Failed to delete credentials during logout: {}", removed.error().message));
  }
  if (auto path = token_file_path()) {
    std::error_code ec;
    // remove returns false without an error when the file does not exist, so clearing twice
    // succeeds.
    if (std::filesystem::remove(*path, ec)) {
      QL_INFO("[TokenStore]", "Removed fallback token file");
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(fmt::format("Failed to delete stale token file: {}", ec.message()));
    }
  }
  std::unique_lock lock(cache_lock_);
  // Makes a refresh still in flight fail its generation check in write_record; without it, that
  // refresh would store tokens again after the sign-out.
  generation_.fetch_add(1);
  cache_.reset();
  return {};
}

Result<void> TokenStore::save(StoredTokens tokens, std::optional<std::uint64_t> expected_generation) {
  return write_record(write_stored_tokens(tokens), expected_generation);
}

Result<void> TokenStore::save_granted(std::string_view access_token, std::string_view refresh_token,
                                      std::uint64_t expires_in, QuilloryEnvironment environment,
                                      std::optional<std::uint64_t> expected_generation) {
  QL_INFO("[TokenStore]", "=== SAVING TOKENS ===");
  QL_INFO("[TokenStore]", "Saving tokens to keyring (environment: {})", cloud::environment_name(environment));
  // Limits the value while it is still unsigned. Cast first, the largest 64-bit value would turn
  // into -1 and the token would count as expired at once.
  const auto lifetime = std::chrono::seconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(expires_in, kLongestTokenLifetime.count())));
  QL_TRY(save(make_stored_tokens(std::string(access_token), std::string(refresh_token), options_.clock->system_now(),
                                 lifetime, environment),
              expected_generation));
  QL_INFO("[TokenStore]", "=== TOKENS SAVED SUCCESSFULLY ===");
  return {};
}

Result<void> TokenStore::save_tokens(std::string_view access_token, std::string_view refresh_token,
                                     std::uint64_t expires_in, QuilloryEnvironment environment) {
  return save_granted(access_token, refresh_token, expires_in, environment, std::nullopt);
}

Result<void> TokenStore::save_refreshed_tokens(std::string_view access_token, std::string_view refresh_token,
                                               std::uint64_t expires_in, QuilloryEnvironment environment,
                                               std::uint64_t generation) {
  return save_granted(access_token, refresh_token, expires_in, environment, generation);
}

// Stores no refresh token, so the provider cannot renew this record: once it expires, a refresh
// ends with "No refresh token". With no expected generation it replaces whatever is stored.
Result<void> TokenStore::save_access_token_directly(std::string_view access_token, std::optional<bool> use_staging,
                                                    std::optional<bool> use_local) {
  QL_INFO("[TokenStore]", "Saving access token directly");
  const auto environment = cloud::environment_from_flags(use_staging, use_local);
  QL_TRY(save(make_stored_tokens(std::string(access_token), std::nullopt, options_.clock->system_now(),
                                 kDirectTokenLifetime, environment),
              std::nullopt));
  QL_INFO("[TokenStore]", "Access token saved");
  return {};
}

Result<QuilloryEnvironment> TokenStore::stored_environment() const {
  auto text = QL_TRY(read_token_record());
  auto tokens = QL_TRY(read_stored_tokens(text));
  return effective_environment(tokens);
}

Result<std::string> TokenStore::stored_tokens_environment() const {
  auto environment = QL_TRY(stored_environment());
  return std::string(cloud::environment_name(environment));
}

// Returns the token as stored, without looking at its expiry;
// AccessTokenProvider::get_valid_access_token is the way to one that is still valid.
Result<std::string> TokenStore::load_stored_access_token() const {
  auto text = QL_TRY(read_token_record());
  auto tokens = QL_TRY(read_stored_tokens(text));
  return std::move(tokens.access_token);
}

// Returns nullopt whether nothing is stored, the record does not parse or the token yields no
// subject, so callers cannot tell these cases apart.
std::optional<std::pair<std::string, QuilloryEnvironment>> TokenStore::stored_account_subject() const {
  auto environment = stored_environment();
  if (!environment) return std::nullopt;
  auto token = load_stored_access_token();
  if (!token) return std::nullopt;
  auto subject = cloud::access_token_subject(*token);
  if (!subject) return std::nullopt;
  return std::pair{std::move(*subject), *environment};
}

}  // namespace ql::auth
