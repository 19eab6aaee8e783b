#pragma once
// Where an unfinished upload keeps what it needs to resume the same server
// session after a crash, a restart or a lost connection: the session's
// upload URL in the credential store (service
// "com.quillory.recorder.upload", account
// "<environment>:<workspace>:recording-upload-<upload id>"), and the exact
// bytes being sent in a payload file named by the SHA-256 of that account
// (so any id gives a plain 64-hex-digit name) with two companions the
// encoder writes beside it.
//
// A credential store that fails (other than "no such entry") is left alone
// for 60 seconds: meanwhile loading and saving fail at once with
// kRecoveryTemporarilyUnavailable and clearing removes only the files, so an
// upload loop never hammers a locked or absent keyring. One credential
// operation of this store runs at a time; make one store per process (the
// program's wiring does) so that both rules hold process-wide.
//
// Every operation blocks (the credential store talks to another process):
// call it from a blocking worker.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/credential_store.hpp"
#include "recording_core/upload_recovery_cleanup.hpp"

namespace ql::upload {

// Environment name, workspace id and upload id of one server session.
using recording_core::UploadRecoveryKey;

inline constexpr const char* kUploadRecoveryService = "com.quillory.recorder.upload";
inline constexpr const char* kRecoveryTemporarilyUnavailable =
    "Secure upload recovery storage is temporarily unavailable; retry shortly";
inline constexpr const char* kRecoveryNotLocated = "Could not locate upload recovery storage";
// The store's part of a failure text when no credential store runs.
inline constexpr const char* kRecoveryNoKeyring = "no desktop keyring (Secret Service) runs in this session";
inline constexpr Duration kRecoveryBackOff = std::chrono::seconds(60);

// "<environment>:<workspace id>:recording-upload-<upload id>" (the parts
// as they are, ":" included).
std::string upload_recovery_account(const UploadRecoveryKey& key);

struct UploadRecoveryStoreOptions {
  std::shared_ptr<platform::CredentialStore> credentials;
  // The back-off's clock (monotonic time).
  std::shared_ptr<Clock> clock;
  // The local application-data folder; none: it cannot be found. The
  // payloads go to "<it>/com.quillory.recorder.dev/.upload_recovery".
  std::function<std::optional<std::filesystem::path>()> local_data_folder;
};

class UploadRecoveryStore final : public recording_core::UploadRecoveryStore {
 public:
  explicit UploadRecoveryStore(UploadRecoveryStoreOptions options);

  // The stored upload URL; none when nothing is stored for the key.
  Result<std::optional<std::string>> load(const UploadRecoveryKey& key);
  // Stores `upload_url` for the key, replacing what was there.
  Result<void> save(const UploadRecoveryKey& key, const std::string& upload_url);
  // Deletes the three payload files (whatever happens) and the credential
  // (not during a back-off). Never fails; a store failure starts a back-off.
  void clear(const UploadRecoveryKey& key);
  // Deletes the payload file and its two companions only: the upload URL
  // and the declared size stay, so the session can still be asked how much
  // it holds. Never fails.
  void release_payload(const UploadRecoveryKey& key);
  // The payload file ("<hex>.m4a"); the folder is not created.
  Result<std::filesystem::path> location(const UploadRecoveryKey& key) const;
  // The size the session was opened for, in "<hex>.upload-size" beside the
  // payload (created with its folder), so a resume can tell that the file it
  // would send is not the one the session expects. A file of this process,
  // outside the credential gate; clear() removes it with the payload.
  Result<void> save_declared_size(const UploadRecoveryKey& key, std::uint64_t size);
  // None when it was never saved or cannot be read.
  std::optional<std::uint64_t> declared_size(const UploadRecoveryKey& key) const;

  // The periodic clean-up's view.
  void clear_upload_recovery(const UploadRecoveryKey& key) override { clear(key); }
  Result<std::filesystem::path> upload_recovery_location(const UploadRecoveryKey& key) override {
    return location(key);
  }
  Result<bool> load_upload_recovery(const UploadRecoveryKey& key) override;

 private:
  // No back-off running (an expired one is forgotten).
  bool available();
  void back_off();
  // Holds the gate for one credential operation.
  class Gate;

  UploadRecoveryStoreOptions options_;
  std::mutex back_off_mutex_;
  std::optional<Instant> back_off_until_;
  std::mutex gate_mutex_;
  std::condition_variable gate_free_;
  bool gate_busy_ = false;
};

}  // namespace ql::upload
