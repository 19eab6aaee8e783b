#pragma once
// One fresh upload, from a local recording (or a bare file) to a processed
// cloud recording: the payload (a WAV compressed to M4A first), the cloud
// recording created or recovered through its stable external id, the
// upload session bound to the recording's link row, the recovery copy and
// record that let a restart resume the same session, the transfer, the
// processing poll and the completion. Without a local recording id none of
// the local bookkeeping (link row, recovery, guard) is made.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "upload/superseded_uploads.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::audio_encoder {
class AudioConverter;
}  // namespace ql::audio_encoder

namespace ql::upload {

inline constexpr std::size_t kCloudRecordingNameLimit = 500;
inline constexpr const char* kMismatchedSession = "Quillory returned a mismatched recording upload session";
inline constexpr const char* kInsecureUploadUrl = "Quillory returned an upload address that is not secure";
inline constexpr const char* kLinkOwnedElsewhere = "Another Quillory capture already owns this recording.";
// After the credential store's failure, when it cannot keep an upload's
// address: nothing was sent.
inline constexpr const char* kRecoveryStoreNeeded =
    "The upload did not start: Quillory keeps an unfinished upload in the desktop keyring so that it can resume. "
    "Start or unlock the keyring (GNOME Keyring, KWallet or KeePassXC), then upload again.";

struct UploadPipelineParts {
  const cloud::CloudServices& cloud;
  const db::Database& db;
  std::shared_ptr<UploadRecoveryStore> recovery;  // never null
  std::shared_ptr<const audio_encoder::AudioConverter> converter;  // never null
  CaptureSuppressed suppressed;  // empty: nothing is suppressed
  // Where a compressed payload is written (the system's temporary folder).
  std::filesystem::path temporary_folder;
  // The roots a recording's media is read from: a local recording's file
  // is judged as it is opened (recordings::open_recording_media_file) and
  // sent from that open file.
  std::vector<std::filesystem::path> recording_roots;
};

struct PipelineRequest {
  std::optional<std::filesystem::path> prepared_source;
  std::optional<std::string> local_recording_id;
  std::filesystem::path file_path;
  std::optional<std::string> title;
  std::string workspace_id;
  cloud::QuilloryEnvironment environment = cloud::QuilloryEnvironment::Production;
  bool announce_screen_recording_share = false;
  bool use_staging = false;
  bool use_local = false;
  // Receives the session's id as soon as the link row holds it.
  std::shared_ptr<std::optional<std::string>> upload_id;
};

// The cloud recording id, or the failure text the upload ends with.
Task<Result<std::string>> run_recording_upload(UploadPipelineParts parts, PipelineRequest request);

}  // namespace ql::upload
