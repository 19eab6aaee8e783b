#pragma once
// Stopping a direct upload that something else took over: a canonical
// capture now records the same meeting (the recording is in the capture-
// suppression set), or the link row no longer belongs to this upload's
// session. Uploading on would make a duplicate cloud recording, so the
// guard the upload stages await aborts the server session instead, and the
// reconcile command finishes aborts that could not reach the server and
// releases sessions left on links of the shared-capture sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::upload {

inline constexpr const char* kUploadSuperseded =
    "Quillory selected a canonical capture for this meeting, so the separate local upload was cancelled to prevent a "
    "duplicate.";

// Whether a canonical capture covers the local recording's meeting.
using CaptureSuppressed = std::function<bool(const std::string& local_recording_id)>;

// What the guard, the abort and the reconcile work with.
struct SupersededParts {
  const cloud::CloudServices& cloud;
  const db::Database& db;
  std::shared_ptr<UploadRecoveryStore> recovery;  // null: nothing to clear
  CaptureSuppressed suppressed;                   // empty: nothing is suppressed
};

// One running direct upload.
struct DirectUploadScope {
  std::string local_recording_id;
  std::string workspace_id;
  std::string cloud_recording_id;
  std::string recording_upload_id;
  cloud::QuilloryEnvironment environment = cloud::QuilloryEnvironment::Production;
};

// Success while the upload owns its link row and is not suppressed;
// otherwise the session is aborted and kUploadSuperseded is the answer (a
// database error: its text, with no abort).
Task<Result<void>> ensure_direct_upload_current(SupersededParts parts, DirectUploadScope scope,
                                                net::HttpClient client);
// Marks the link 'abort_pending', deletes the server session, then settles
// the link ('aborted', no session) and clears the recovery record. Never
// fails; a failure leaves the link for the reconcile command and is logged.
Task<void> abort_superseded_upload(SupersededParts parts, DirectUploadScope scope, net::HttpClient client);
// DELETE of the server session; a 404 (already gone) is success.
Task<Result<void>> delete_upload_session(const cloud::CloudServices& cloud, net::HttpClient client,
                                         std::string workspace_id, std::string cloud_recording_id,
                                         std::string upload_id, cloud::QuilloryEnvironment environment);
// Settles at most 64 waiting aborts of the workspace in the settings'
// environment, oldest first; the number settled.
Task<Result<std::uint32_t>> reconcile_pending_superseded_upload_aborts(SupersededParts parts,
                                                                       std::string workspace_id);

}  // namespace ql::upload
