#pragma once
// The user's Notion export defaults: which connection and parent page an
// export goes to and which parts of a recording it includes. One record,
// kept in ".notion_config.json" in the data folder (canonical once written
// with "_storage_version" 1) and mirrored into the credential store under
// "com.quillory.recorder.notion" / "integration". Older installations kept
// it only in the credential store, or in a file without a storage version;
// a load that finds such legacy data and no canonical file rewrites it into
// both places.
//
// When the credential store fails, loads and saves stop touching it for the
// rest of the process (the file alone serves); only removal still tries it.
// Every operation blocks on file and credential-store input and output:
// callers run it on the blocking pool.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"
#include "platform/credential_store.hpp"

namespace ql::notion {

struct NotionConfig {
  std::optional<std::int64_t> default_connection_id;
  std::optional<std::string> default_connection_name;
  std::optional<std::string> default_workspace_name;
  std::optional<std::string> default_parent_page_id;
  std::optional<std::string> default_parent_page_title;
  bool include_notes = true;
  bool include_transcript = true;
  bool include_summary = true;
  bool use_default_export = true;
  std::uint8_t storage_version = 0;  // 0: legacy data; every write sets 1

  bool operator==(const NotionConfig&) const = default;
};

// The defaults as the front end sees them: the stored record, declared
// without its storage version, absent values as null. Written only.
struct NotionConfigStatus : NotionConfig {};
inline auto json_declaration(std::type_identity<NotionConfigStatus>) {
  using namespace ql::json::decl;
  using S = NotionConfigStatus;
  return record<S>("NotionConfigStatus", field("default_connection_id", &S::default_connection_id),
                   field("default_connection_name", &S::default_connection_name),
                   field("default_workspace_name", &S::default_workspace_name),
                   field("default_parent_page_id", &S::default_parent_page_id),
                   field("default_parent_page_title", &S::default_parent_page_title),
                   field("include_notes", &S::include_notes), field("include_transcript", &S::include_transcript),
                   field("include_summary", &S::include_summary),
                   field("use_default_export", &S::use_default_export));
}

inline constexpr std::string_view kNotionConfigFileName = ".notion_config.json";
inline constexpr std::string_view kNotionCredentialService = "com.quillory.recorder.notion";
inline constexpr std::string_view kNotionCredentialAccount = "integration";
inline constexpr std::string_view kNotionPageIdRequired = "Notion page ID is required";
inline constexpr std::string_view kInvalidNotionPage = "Enter a valid Notion page URL or page ID";
inline constexpr std::string_view kSecureNotionUnavailable =
    "Secure Notion configuration is unavailable; retry before exporting";

// A Notion page id or page address to the dashed lower-case page id
// (8-4-4-4-12 hex digits): a dashed id as it stands, else the rightmost
// dashed id inside the text, else the rightmost run of exactly 32 hex
// digits. Fails with kNotionPageIdRequired for a blank text and with
// kInvalidNotionPage when none is found.
Result<std::string> normalize_notion_page_id(std::string_view text);

// The stored text: compact JSON, all ten keys, absent values as null.
std::string write_notion_config(const NotionConfig& config);
// The nine keys the front end sees (no "_storage_version").
NotionConfigStatus notion_config_status(const NotionConfig& config);
// The same as a JSON object, keys in that order.
nlohmann::ordered_json notion_config_reply(const NotionConfig& config);
// Reads stored text; `label` names the copy in the error texts ("Notion
// config file", "secure Notion config"). Checks the connection id and
// normalises the parent page id.
Result<NotionConfig> parse_notion_config(std::string_view text, std::string_view label);

struct NotionConfigStoreOptions {
  std::shared_ptr<platform::CredentialStore> credentials;
  // The data folder that holds ".notion_config.json"; none when unknown.
  std::function<std::optional<std::filesystem::path>()> folder;
};

// Safe for concurrent use by multiple threads.
class NotionConfigStore {
 public:
  explicit NotionConfigStore(NotionConfigStoreOptions options);

  Result<NotionConfig> load();
  // Writes the record (storage version 1) to the file and, unless
  // suppressed, to the credential store (best effort).
  Result<void> persist(NotionConfig config);
  // Deletes the credential-store entry, then the file.
  Result<void> remove();

  bool secure_storage_suppressed() const { return suppressed_.load(); }
  std::optional<std::filesystem::path> path() const;

 private:
  // A held flag with a mutex and a condition variable, so every
  // credential-store access of this store runs one at a time.
  class CredentialLock {
   public:
    void acquire();
    void release();

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ = false;
  };
  struct LockGuard {
    CredentialLock& lock;
    explicit LockGuard(CredentialLock& l) : lock(l) { lock.acquire(); }
    ~LockGuard() { lock.release(); }
  };

  // nullopt: no file.
  Result<std::optional<NotionConfig>> read_file() const;
  Result<void> write_file(std::string_view text) const;
  Result<NotionConfig> load_suppressed_from(const Result<std::optional<NotionConfig>>& file) const;
  Result<void> reconcile(platform::CredentialEntry& entry, NotionConfig config);
  void suppress();

  NotionConfigStoreOptions options_;
  std::atomic<bool> suppressed_{false};
  CredentialLock lock_;
};

}  // namespace ql::notion
