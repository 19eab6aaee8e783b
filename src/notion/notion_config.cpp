// Keeps the Notion export defaults in two places, a JSON file and the system's credential store,
// and decides which copy counts. A storage version of 1 or more marks a migrated file, which is
// then canonical; load() otherwise takes the legacy secure copy, then the legacy file, and
// reconcile() writes the choice to both. Once the credential store fails, a suppression flag keeps
// load() and persist() away from it and the file serves alone. Parsing also normalizes page ids,
// so a loaded config holds either no parent page or a lowercase dashed id.
#define QL_LOG_TARGET "quillory_recorder_lib::notion"
#include "notion/notion_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "core/fs_util.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"

namespace ql::notion {

// The version member is stored under the key "_storage_version"; load() treats a value below 1 as
// a config still to be migrated.
inline auto json_declaration(std::type_identity<NotionConfig>) {
  using namespace ql::json::decl;
  using C = NotionConfig;
  return record<C>("NotionConfig", field("default_connection_id", &C::default_connection_id),
                   field("default_connection_name", &C::default_connection_name),
                   field("default_workspace_name", &C::default_workspace_name),
                   field("default_parent_page_id", &C::default_parent_page_id),
                   field("default_parent_page_title", &C::default_parent_page_title),
                   field("include_notes", &C::include_notes), field("include_transcript", &C::include_transcript),
                   field("include_summary", &C::include_summary),
                   field("use_default_export", &C::use_default_export),
                   field("_storage_version", &C::storage_version, defaulted));
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

// Accepts exactly 36 characters in groups of 8-4-4-4-12, which puts the dashes at 8, 13, 18 and
// 23. Hex digits may be of either case.
bool is_dashed_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

// In UTF-8 a continuation byte has the form 10xxxxxx, so any other byte starts a character. Both
// ends of the text count as boundaries.
bool is_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

constexpr std::string_view kFileLabel = "Notion config file";
constexpr std::string_view kSecureLabel = "secure Notion config";

// Draws six characters from 62. The generator is per thread, so no lock is needed, and uniqueness
// is not promised: write_file() relies on O_EXCL for that.
std::string random_suffix() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[pick(generator)];
  return out;
}

}  // namespace

// Accepts a bare id or text that contains one, such as a page address, and gives the lowercase
// dashed form. Dashed ids are looked for before runs of 32 digits, and within each form the
// rightmost match wins.
Result<std::string> normalize_notion_page_id(std::string_view text) {
  const auto trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return fail(std::string(kNotionPageIdRequired));
  if (is_dashed_id(trimmed)) return lowered(trimmed);
  if (trimmed.size() >= 36) {
    // The decrement happens in the test, so the body sees size - 36 down to 0; with 40 bytes,
    // start runs from 4 to 0 without wrapping below zero.
    for (std::size_t start = trimmed.size() - 36 + 1; start-- > 0;) {
      if (!is_char_boundary(trimmed, start) || !is_char_boundary(trimmed, start + 36)) continue;
      const auto window = trimmed.substr(start, 36);
      if (is_dashed_id(window)) return lowered(window);
    }
  }
  // Pieces between characters that are not hex digits, from the right.
  std::size_t end = trimmed.size();
  while (end > 0) {
    std::size_t start = end;
    while (start > 0 && is_hex(trimmed[start - 1])) --start;
    // The whole run must be 32 digits long; a longer one is not cut down. In "Plan-" followed by
    // 32 digits, end is 37 and start stops at 5 on the dash, so the run matches.
    if (end - start == 32) {
      const auto hex = lowered(trimmed.substr(start, 32));
      return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                         hex.substr(20));
    }
    // Steps over the separator at start - 1. This also holds for an empty run, so end shrinks on
    // every round and the loop ends.
    end = start == 0 ? 0 : start - 1;
  }
  return fail(std::string(kInvalidNotionPage));
}

std::string write_notion_config(const NotionConfig& config) { return json::write(config); }

NotionConfigStatus notion_config_status(const NotionConfig& config) { return NotionConfigStatus{config}; }

nlohmann::ordered_json notion_config_reply(const NotionConfig& config) {
  return nlohmann::ordered_json::parse(json::write(notion_config_status(config)));
}

// The label names the source in each message, since the same checks serve the file and the secure
// copy. A connection id must be at least 1, and a stored page id is rewritten in normalized form.
Result<NotionConfig> parse_notion_config(std::string_view text, std::string_view label) {
  auto read = json::read<NotionConfig>(text);
  if (!read) return fail(fmt::format("Failed to parse {}: {}", label, read.error().message));
  auto config = std::move(*read);
  if (config.default_connection_id && *config.default_connection_id < 1)
    return fail(fmt::format("Invalid connection ID in {}", label));
  if (config.default_parent_page_id) {
    auto page = normalize_notion_page_id(*config.default_parent_page_id);
    if (!page) return fail(fmt::format("Invalid parent page in {}: {}", label, page.error().message));
    config.default_parent_page_id = std::move(*page);
  }
  return config;
}

// The lock is the held_ flag; mutex_ is taken only to test or change it. Ownership is thus not
// tied to a thread as it would be with a plain mutex.
void NotionConfigStore::CredentialLock::acquire() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return !held_; });
  held_ = true;
}

void NotionConfigStore::CredentialLock::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Notifying after mutex_ is released lets a woken waiter take it at once. Of all those woken,
  // the predicate lets one through.
  cv_.notify_all();
}

NotionConfigStore::NotionConfigStore(NotionConfigStoreOptions options) : options_(std::move(options)) {}

std::optional<std::filesystem::path> NotionConfigStore::path() const {
  auto folder = options_.folder ? options_.folder() : std::nullopt;
  if (!folder) return std::nullopt;
  return *folder / kNotionConfigFileName;
}

void NotionConfigStore::suppress() {
  // exchange() returns the old value, so only the call that flips the flag logs, even when threads
  // race.
  if (!suppressed_.exchange(true))
    QL_WARN("[Notion]", "Native credential storage unavailable; suppressing further access attempts for this app session");
}

Result<std::optional<NotionConfig>> NotionConfigStore::read_file() const {
  auto file = path();
  if (!file) return fail("Could not determine data directory");
  auto text = read_file_raw(*file);
  if (!text) {
    // A missing file is a success with no config, not an error; load() needs the difference to
    // choose between defaults and a failure.
    if (text.error() == ENOENT) return std::optional<NotionConfig>{};
    return fail(fmt::format("Failed to read Notion config file: {}", os_error_text(text.error())));
  }
  return std::optional<NotionConfig>(QL_TRY(parse_notion_config(*text, kFileLabel)));
}

// Writes a temporary file in the same folder, flushes it, then renames it over the target. A
// reader sees the old or the new text, never a half-written one, and a failed write leaves the old
// file in place.
Result<void> NotionConfigStore::write_file(std::string_view text) const {
  auto file = path();
  if (!file) return fail("Could not determine data directory");
  const auto folder = file->parent_path();
  if (folder.empty()) return fail("Notion config file has no parent directory");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create Notion config directory: {}", ec.message()));
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / (".notion_config." + random_suffix());
    // O_EXCL refuses an existing name, which leads to another suffix, up to 16 tries; any other
    // error stops at once. Mode 0600 limits the file to its owner.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(fmt::format("Failed to create temporary Notion config: {}", os_error_text(errno)));
  // The message is built before this runs, so closing and removing cannot disturb the errno it
  // reports.
  auto give_up = [&](std::string message) {
    ::close(fd);
    std::filesystem::remove(temporary, ec);
    return fail(std::move(message));
  };
  // write() may take only part of the text, so the loop continues from what was accepted; an
  // interrupted call is repeated.
  for (std::size_t written = 0; written < text.size();) {
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(fmt::format("Failed to write Notion config: {}", os_error_text(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up(fmt::format("Failed to flush Notion config: {}", os_error_text(errno)));
  ::close(fd);
  if (::rename(temporary.c_str(), file->c_str()) != 0) {
    // Saved first because the removal below may change errno.
    const int error = errno;
    std::filesystem::remove(temporary, ec);
    return fail(fmt::format("Failed to replace Notion config atomically: {}", os_error_text(error)));
  }
  return {};
}

// Only a migrated file is accepted. A legacy file could be outranked by a secure copy that cannot
// be consulted now.
Result<NotionConfig> NotionConfigStore::load_suppressed_from(const Result<std::optional<NotionConfig>>& file) const {
  if (file && *file && (*file)->storage_version >= 1) return **file;
  return fail(std::string(kSecureNotionUnavailable));
}

// Stamps the config as migrated and tries both stores; one success is enough. A failed secure
// write also suppresses the credential store, and the call fails only when neither copy was
// written.
Result<void> NotionConfigStore::reconcile(platform::CredentialEntry& entry, NotionConfig config) {
  config.storage_version = 1;
  const auto text = write_notion_config(config);
  auto file = write_file(text);
  auto secure = entry.write(text);
  if (file && secure) return {};
  if (!file && secure) {
    QL_WARN("[Notion]", "Could not update migrated config file: {}", file.error().message);
    return {};
  }
  const auto secure_text = fmt::format("Failed to update secure Notion config: {}", secure.error().message);
  suppress();
  if (file) {
    QL_WARN("[Notion]", "{}; migrated file remains canonical", secure_text);
    return {};
  }
  return fail(fmt::format("{}; {}", file.error().message, secure_text));
}

Result<NotionConfig> NotionConfigStore::load() {
  if (suppressed_.load()) return load_suppressed_from(read_file());
  LockGuard guard(lock_);
  auto file = read_file();
  // Checked again because another caller may have suppressed the store while this one waited for
  // the lock.
  if (suppressed_.load()) return load_suppressed_from(file);
  auto entry = options_.credentials->open(kNotionCredentialService, kNotionCredentialAccount);
  if (!entry) {
    suppress();
    return fail(fmt::format("Failed to create Notion keyring entry: {}", entry.error().message));
  }
  // Three states: unset means no entry exists, an error means the entry could not be parsed, and a
  // value is a usable secure copy.
  std::optional<Result<NotionConfig>> secure;
  if (auto secret = (*entry)->read()) {
    secure = parse_notion_config(*secret, kSecureLabel);
  } else if (secret.error().kind != platform::CredentialError::Kind::NoEntry) {
    suppress();
    return fail(fmt::format("Failed to read secure Notion configuration: {}", secret.error().message));
  }

  const bool file_migrated = file && *file && (*file)->storage_version >= 1;
  // The migrated file wins even over a differing or unparsable secure copy, which may be stale:
  // persist() tolerates a failed secure write.
  if (file_migrated) return **file;
  auto reconcile_from = [&](std::string_view source, NotionConfig config) -> Result<NotionConfig> {
    QL_INFO("[Notion]", "Reconciling legacy configuration from {}", source);
    QL_TRY(reconcile(**entry, config));
    // reconcile() stamped its own copy, so the returned config needs the version set as well.
    config.storage_version = 1;
    return config;
  };
  if (secure && *secure) return reconcile_from("SecureStore", **secure);
  if (file && *file) return reconcile_from("File", **file);
  // Nothing is stored anywhere, so defaults are returned without writing them.
  if (file && !secure) return NotionConfig{};
  if (!file && !secure) return fail(file.error().message);
  // The file is merely absent here, so the unparsable secure copy is the error to report.
  if (file) return fail(secure->error().message);
  return fail(fmt::format("{}; {}", file.error().message, secure->error().message));
}

Result<void> NotionConfigStore::persist(NotionConfig config) {
  config.storage_version = 1;
  const auto text = write_notion_config(config);
  // The file comes first and must succeed, as it is the canonical copy. A secure write that fails
  // afterwards only suppresses the store, and the call still succeeds.
  QL_TRY(write_file(text));
  if (suppressed_.load()) return {};
  LockGuard guard(lock_);
  if (suppressed_.load()) return {};
  auto entry = options_.credentials->open(kNotionCredentialService, kNotionCredentialAccount);
  if (!entry || !(*entry)->write(text)) suppress();
  return {};
}

// Clears the secure entry first and stops if that fails, leaving the file untouched. A missing
// entry or a missing file counts as already removed, so repeating the call is harmless.
Result<void> NotionConfigStore::remove() {
  {
    LockGuard guard(lock_);
    auto entry = options_.credentials->open(kNotionCredentialService, kNotionCredentialAccount);
    if (!entry)
      return fail(fmt::format("Could not access secure Notion storage: Failed to create Notion keyring entry: {}",
                              entry.error().message));
    if (auto removed = (*entry)->remove();
        !removed && removed.error().kind != platform::CredentialError::Kind::NoEntry) {
      suppress();
      return fail(
          fmt::format("Could not delete Notion configuration from secure storage: {}", removed.error().message));
    }
  }
  if (auto file = path()) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    if (ec) return fail(fmt::format("Failed to delete Notion config file: {}", ec.message()));
  }
  return {};
}

}  // namespace ql::notion
