#pragma once
// The check the periodic audio clean-up runs before it forgets an old
// pending upload clean-up: delete the upload's recovery state, then prove
// none of it is left.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ql::recording_core {

// The three texts that name one upload's recovery state.
struct UploadRecoveryKey {
  std::string environment;
  std::string workspace_id;
  std::string upload_id;
};

// What the upload subsystem keeps for a resumable upload: a record in the
// credential store and a fallback file (with two side files next to it).
class UploadRecoveryStore {
 public:
  virtual ~UploadRecoveryStore() = default;
  // Deletes the record and the fallback file; failures are logged by the
  // store, not returned.
  virtual void clear_upload_recovery(const UploadRecoveryKey& key) = 0;
  // The fallback file's path, or an error text.
  virtual Result<std::filesystem::path> upload_recovery_location(const UploadRecoveryKey& key) = 0;
  // Whether a record is still stored (true), none (false), or an error text.
  virtual Result<bool> load_upload_recovery(const UploadRecoveryKey& key) = 0;
};

// The temporary M4A a fresh upload compresses a WAV to, in the system's
// temporary folder: "ql-recorder-upload-<uuid>.m4a". The upload removes it
// when it ends; one of a program killed meanwhile is removed by the next
// start.
std::string upload_payload_temporary_name(std::string_view uuid);
// Whether `name` is such a name (a hyphenated lower-case UUID in it).
bool is_upload_payload_temporary_name(std::string_view name);
// A shared lock on such a file for as long as its upload runs: the start of
// another program of this user (with another home, as the checks run them
// side by side) must not take a copy that is still being sent. A kill
// releases it. Holds nothing when the file cannot be opened.
class UploadPayloadHold {
 public:
  UploadPayloadHold() = default;
  explicit UploadPayloadHold(const std::filesystem::path& payload);
  ~UploadPayloadHold();
  UploadPayloadHold(UploadPayloadHold&& other) noexcept;
  UploadPayloadHold& operator=(UploadPayloadHold&& other) noexcept;

 private:
  int fd_ = -1;
};
// Removes such files last changed before `before` from `folder`, only the
// ones this user owns (a shared temporary folder holds others' too) and no
// running upload holds. Gives how many went; never fails.
std::size_t remove_stale_upload_payloads(const std::filesystem::path& folder,
                                         std::filesystem::file_time_type before);

// `path` with the extension (the part of the file name after its last dot)
// replaced by `extension`; a name without a dot, or "..", gets it appended
// after a dot.
std::filesystem::path with_replaced_extension(const std::filesystem::path& path, const std::string& extension);

// Clears the upload's recovery state, then answers true when nothing of it
// is left: neither the fallback file, nor its "aac-part" and "aac-session"
// side files, nor the stored record. False when something remains; an error
// text when a file's existence or the store cannot be read. Blocking.
Result<bool> verify_upload_recovery_cleared(UploadRecoveryStore& store, const UploadRecoveryKey& key);

}  // namespace ql::recording_core
