#pragma once
// The upload command's decisions before and after the pipeline: whether an
// upload may start at all (the token's environment, the eligibility checks,
// a shared capture that covers the meeting), whether an earlier upload of
// the same recording is reused (synced), resumed (a session the server
// still holds) or refused (another upload owns the row), the claim of the
// recording's link row, and the failure written back to a bare claim. Two
// uploads of one recording are told apart by the claim statement alone.
//
// Known limit: a claim left 'uploading' by a process that died before it
// had a cloud recording blocks a new upload of that recording for 6 hours.

#include <filesystem>
#include <functional>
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

inline constexpr const char* kAutomaticUploadNeedsRecording = "Automatic upload requires a saved recording";
inline constexpr const char* kSharedCaptureResolving =
    "Quillory is already resolving the shared capture for this meeting. The local copy is being kept as a fallback "
    "and will not be uploaded automatically because that could create a duplicate.";
inline constexpr const char* kCanonicalCaptureSelected =
    "Quillory selected a canonical capture for this meeting. The local copy is being kept as a fallback and will not "
    "be uploaded separately because that could create a duplicate.";
inline constexpr const char* kAlreadyUploading = "This recording is already uploading to Quillory.";
inline constexpr const char* kSessionStillProcessing =
    "This recording already has an upload session processing in Quillory.";

// The command's arguments.
struct UploadRequest {
  std::filesystem::path file_path;
  std::string workspace_id;
  std::optional<std::string> title;
  std::optional<std::string> local_recording_id;
  bool use_staging = false;
  bool use_local = false;
  bool announce_screen_recording_share = false;
  bool upload_anyway = false;
  bool automatic_upload = false;

  // Local when "useLocal", else staging when "useStaging", else production.
  cloud::QuilloryEnvironment environment() const;
};

// What the command works with.
struct UploadCommandParts {
  const cloud::CloudServices& cloud;
  const db::Database& db;
  std::shared_ptr<UploadRecoveryStore> recovery;                   // never null
  std::shared_ptr<const audio_encoder::AudioConverter> converter;  // never null
  // The capture coordination's sets; each empty: nothing is suppressed,
  // nothing to change.
  CaptureSuppressed suppressed;
  std::function<void(const std::string&)> force_local_capture;
  std::function<void(const std::string&)> clear_capture_suppression;
  // The recorder's current recording (none when idle), or its lock's
  // "busy" text; empty: nothing records.
  std::function<Task<Result<std::optional<std::string>>>()> current_recording_id;
  // Where a compressed payload is written.
  std::filesystem::path temporary_folder;
  // The roots a recording's media is read from
  // (recordings::recording_media_roots, as the player reads): a local
  // recording's file is read only from inside them, through the open file
  // that was judged.
  std::vector<std::filesystem::path> recording_roots;
};

// The cloud recording id, or the text the front end shows.
Task<Result<std::string>> upload_recording(UploadCommandParts parts, UploadRequest request);

}  // namespace ql::upload
