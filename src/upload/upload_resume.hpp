#pragma once
// Going on with an upload session the server still holds, found on the
// recording's link row: the session's stored upload URL and saved payload
// come from the recovery store, a probe (an empty PUT with "Content-Range:
// bytes */<total>") asks the server how many bytes it has, only the rest is
// sent, and the upload ends like a fresh one (processing poll, completion).
// This is what lets an upload survive a restart or a lost connection
// without sending the file again. A resume that goes on clears the error the
// attempt before left on the row: the row then says why this attempt
// failed, if it does, never why the last one did.
//
// A session that cannot go on is released on its row (no session, 'failed')
// so that the command starts a fresh upload: one without a cloud recording
// id (an older build's), one whose upload URL was never stored, one whose
// payload is not the size the session was opened for (the file changed
// since, and sending its tail would assemble a corrupt recording), and one
// the server says it does not have (asking it again would never end).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/cloud_services.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "db/database.hpp"
#include "db/links.hpp"
#include "upload/superseded_uploads.hpp"
#include "upload/upload_recovery_store.hpp"

namespace ql::upload {

inline constexpr const char* kSavedPayloadLost =
    "The saved M4A upload payload is unavailable. The original recording was kept; this upload needs to be restarted.";
inline constexpr const char* kResumePositionUnknown = "Could not query resumable upload position";

// Where a 308 probe's "Range" value says the server's bytes end: the byte
// after the last one it holds, at most `total`; 0 for a value that is
// absent, not visible ASCII, or whose part after its last "-" is not an
// unsigned decimal (an optional leading "+" allowed).
std::uint64_t resume_offset_from_range(std::optional<std::string_view> range, std::uint64_t total);

// How many bytes of `total` the session at `upload_url` holds, by the
// probe above: all of them on 2xx, the 308's range otherwise; none when the
// cloud answers that it has no such session (404 or 410: one it dropped or
// let expire, or every session after a reset), which holds nothing of the
// upload. kResumePositionUnknown when it cannot be asked, "Could not resume
// upload session: status {}" for another status.
Task<Result<std::optional<std::uint64_t>>> probe_session_position(net::HttpClient client, std::string upload_url,
                                                                  std::uint64_t total);
// The same probe as a count of the bytes held: 0 for a session the cloud
// has no more.
Task<Result<std::uint64_t>> probe_held_bytes(net::HttpClient client, std::string upload_url, std::uint64_t total);

struct ResumeParts {
  const cloud::CloudServices& cloud;
  const db::Database& db;
  std::shared_ptr<UploadRecoveryStore> recovery;  // never null
  CaptureSuppressed suppressed;                   // empty: nothing is suppressed
};

struct ResumeRequest {
  db::CloudRecordingLink link;  // source 'upload', with a session
  std::filesystem::path file_path;
  cloud::QuilloryEnvironment environment = cloud::QuilloryEnvironment::Production;
  bool announce_screen_recording_share = false;
  bool use_staging = false;
  bool use_local = false;
};

// The command's reply (the cloud recording id or an error text), or none
// when the session was released and the command goes on with a fresh
// upload.
Task<std::optional<Result<std::string>>> resume_upload_session(ResumeParts parts, ResumeRequest request);

}  // namespace ql::upload
