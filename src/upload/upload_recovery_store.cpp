// Keeps an upload session's URL in the credential store and its payload path and declared size on
// disk, both addressed by one account string. A credential operation checks the back-off, takes
// the gate, checks the back-off again and then opens the entry. A failure there starts a new
// back-off, except that a read or remove which finds no entry counts as an answer. The back-off
// time and the gate flag have separate mutexes, and neither is held while the credential store
// works. The file operations use neither the gate nor the back-off.
#define QL_LOG_TARGET "quillory_recorder_lib::upload::upload_recovery_store"
#include "upload/upload_recovery_store.hpp"

#include <fstream>

#include <fmt/format.h>

#include "cloud/summary_template_cache.hpp"
#include "core/logger.hpp"

namespace ql::upload {

namespace fs = std::filesystem;

namespace {

// The store's own words, except when no credential store runs at all: the
// bus's words for that ("org.freedesktop.DBus.Error.ServiceUnknown …") say
// nothing to a user, who can start a keyring.
std::string store_words(const platform::CredentialError& error) {
  // Only Unavailable is reworded; its own text goes to the log so that the cause can still be
  // found.
  if (error.kind != platform::CredentialError::Kind::Unavailable) return error.message;
  QL_WARN("[Upload]", "No credential store for upload recovery: {}", error.message);
  return kRecoveryNoKeyring;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, and a file that is already gone is
  // no error to it. Dropping the code lets a caller go through several files even when one cannot
  // be deleted.
  fs::remove(path, ec);
}

}  // namespace

// The same text is the credential's account and, hashed by location(), the payload's file name, so
// a changed format would strand both for sessions already stored. Environment "e", workspace "w"
// and upload "7" give "e:w:recording-upload-7".
std::string upload_recovery_account(const UploadRecoveryKey& key) {
  return fmt::format("{}:{}:recording-upload-{}", key.environment, key.workspace_id, key.upload_id);
}

// Taken in the constructor and given back in the destructor, so every path
// out of an operation frees the gate and wakes whoever waits for it.
class UploadRecoveryStore::Gate {
 public:
  explicit Gate(UploadRecoveryStore& store) : store_(store) {
    std::unique_lock lock(store_.gate_mutex_);
    // The predicate is tested again after each wake-up, so a spurious one, or another waiter that
    // got there first, just means waiting on.
    store_.gate_free_.wait(lock, [this] { return !store_.gate_busy_; });
    // This flag, not the mutex, stays taken for the whole operation; the mutex is released when
    // the constructor ends.
    store_.gate_busy_ = true;
  }
  ~Gate() {
    {
      std::lock_guard lock(store_.gate_mutex_);
      store_.gate_busy_ = false;
    }
    store_.gate_free_.notify_all();
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  UploadRecoveryStore& store_;
};

UploadRecoveryStore::UploadRecoveryStore(UploadRecoveryStoreOptions options) : options_(std::move(options)) {}

bool UploadRecoveryStore::available() {
  std::lock_guard lock(back_off_mutex_);
  if (!back_off_until_) return true;
  // The end itself counts as over: a failure at second 100 blocks calls up to, but not at, second
  // 160.
  if (options_.clock->now() >= *back_off_until_) {
    back_off_until_.reset();
    return true;
  }
  return false;
}

void UploadRecoveryStore::back_off() {
  {
    std::lock_guard lock(back_off_mutex_);
    // Counted from the latest failure, so a new one replaces the end time set before.
    back_off_until_ = options_.clock->now() + kRecoveryBackOff;
  }
  QL_WARN("[Upload]", "Secure recovery storage unavailable; retrying after a short backoff");
}

Result<std::optional<std::string>> UploadRecoveryStore::load(const UploadRecoveryKey& key) {
  if (!available()) return fail(kRecoveryTemporarilyUnavailable);
  Gate gate(*this);
  // Another thread's failure while this one waited counts as well.
  if (!available()) return fail(kRecoveryTemporarilyUnavailable);
  auto entry = options_.credentials->open(kUploadRecoveryService, upload_recovery_account(key));
  if (!entry) {
    back_off();
    return fail(fmt::format("Could not access secure upload recovery storage: {}", store_words(entry.error())));
  }
  auto secret = (*entry)->read();
  if (secret) return std::optional<std::string>(std::move(*secret));
  // A missing entry is a successful answer with no value and starts no back-off, since the store
  // did respond.
  if (secret.error().kind == platform::CredentialError::Kind::NoEntry) return std::optional<std::string>();
  back_off();
  return fail(fmt::format("Could not read secure upload recovery data: {}", store_words(secret.error())));
}

Result<void> UploadRecoveryStore::save(const UploadRecoveryKey& key, const std::string& upload_url) {
  if (!available()) return fail(kRecoveryTemporarilyUnavailable);
  Gate gate(*this);
  if (!available()) return fail(kRecoveryTemporarilyUnavailable);
  auto entry = options_.credentials->open(kUploadRecoveryService, upload_recovery_account(key));
  if (!entry) {
    back_off();
    return fail(fmt::format("Could not access secure upload recovery storage: {}", store_words(entry.error())));
  }
  if (auto written = (*entry)->write(upload_url); !written) {
    back_off();
    return fail(fmt::format("Could not save secure upload recovery data: {}", store_words(written.error())));
  }
  return {};
}

void UploadRecoveryStore::clear(const UploadRecoveryKey& key) {
  // The files go first and outside the gate: they are this process's own.
  if (auto payload = location(key)) {
    remove_quietly(recording_core::with_replaced_extension(*payload, "aac-session"));
    remove_quietly(recording_core::with_replaced_extension(*payload, "aac-part"));
    remove_quietly(recording_core::with_replaced_extension(*payload, "upload-size"));
    remove_quietly(*payload);
  }
  // Only the credential is left to delete; during a back-off it stays stored until a later clear()
  // for the same key.
  if (!available()) return;
  Gate gate(*this);
  if (!available()) return;
  auto entry = options_.credentials->open(kUploadRecoveryService, upload_recovery_account(key));
  if (!entry) {
    back_off();
    return;
  }
  if (auto removed = (*entry)->remove();
      !removed && removed.error().kind != platform::CredentialError::Kind::NoEntry) {
    back_off();
  }
}

// Unlike clear(), this leaves "upload-size" and the credential, the two things retention_cloud()
// needs to ask the cloud about the copy.
void UploadRecoveryStore::release_payload(const UploadRecoveryKey& key) {
  if (auto payload = location(key)) {
    remove_quietly(recording_core::with_replaced_extension(*payload, "aac-session"));
    remove_quietly(recording_core::with_replaced_extension(*payload, "aac-part"));
    remove_quietly(*payload);
  }
}

Result<fs::path> UploadRecoveryStore::location(const UploadRecoveryKey& key) const {
  // Hashing keeps separators and other special characters of the ids out of the path.
  const auto name = cloud::sha256_hex(upload_recovery_account(key));
  const auto folder = options_.local_data_folder ? options_.local_data_folder() : std::nullopt;
  if (!folder) return fail(kRecoveryNotLocated);
  return *folder / "com.quillory.recorder.dev" / ".upload_recovery" / (name + ".m4a");
}

Result<void> UploadRecoveryStore::save_declared_size(const UploadRecoveryKey& key, std::uint64_t size) {
  const auto payload = QL_TRY(location(key));
  std::error_code ec;
  fs::create_directories(payload.parent_path(), ec);
  if (ec) return fail(ec.message());
  std::ofstream out(recording_core::with_replaced_extension(payload, "upload-size"), std::ios::binary | std::ios::trunc);
  out << size;
  // Buffered output may fail only when it reaches the file, so the flush has to come before the
  // stream's state is tested.
  out.flush();
  if (!out) return fail("Could not save the upload's declared size");
  return {};
}

std::optional<std::uint64_t> UploadRecoveryStore::declared_size(const UploadRecoveryKey& key) const {
  const auto payload = location(key);
  if (!payload) return std::nullopt;
  std::ifstream in(recording_core::with_replaced_extension(*payload, "upload-size"), std::ios::binary);
  std::uint64_t size = 0;
  // A file that did not open leaves the stream failed, so a missing, empty or non-numeric file
  // ends here too.
  if (!(in >> size)) return std::nullopt;
  return size;
}

Result<bool> UploadRecoveryStore::load_upload_recovery(const UploadRecoveryKey& key) {
  auto stored = QL_TRY(load(key));
  return stored.has_value();
}

}  // namespace ql::upload
