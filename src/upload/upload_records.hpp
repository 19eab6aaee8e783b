#pragma once
// What the upload exchanges with the cloud's REST interface, and the small
// pure functions the upload code shares: the replies it reads (each from
// the reply text, strictly: one value, known keys case-sensitive, a key
// given twice refused, the object or the array form), the addresses they
// belong to, the file name, content type and external id of a new cloud
// recording, and the choice of the file to upload.
//
// Requests go through the cloud services record's shared clients
// (cloud::CloudServices::cloud_client): the upload builds no client of its
// own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cloud/environment.hpp"
#include "core/error.hpp"
#include "db/recording.hpp"
#include "json/codec.hpp"

namespace ql::upload {

// 2xx reply of the create-recording request.
struct CreateRecordingResponse {
  std::string id;
  bool operator==(const CreateRecordingResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CreateRecordingResponse>) {
  using namespace ql::json::decl;
  return record<CreateRecordingResponse>("CreateRecordingResponse", field("id", &CreateRecordingResponse::id));
}

// A refused create-recording request; "recording-external-id-conflict"
// means a recording with the same externalId exists (recordingId).
struct CreateRecordingConflictResponse {
  std::string message;
  std::optional<std::string> recording_id;
  bool operator==(const CreateRecordingConflictResponse&) const = default;
};
inline auto json_declaration(std::type_identity<CreateRecordingConflictResponse>) {
  using namespace ql::json::decl;
  using R = CreateRecordingConflictResponse;
  return record<R>("CreateRecordingConflictResponse", field("message", &R::message),
                   field("recordingId", &R::recording_id));
}
inline constexpr const char* kExternalIdConflict = "recording-external-id-conflict";

// The server's upload session: the bytes go to upload_url.
struct CreateUploadSession {
  std::string recording_id;
  std::string upload_id;
  std::string upload_url;
  std::int64_t timeout_seconds = 0;
  bool operator==(const CreateUploadSession&) const = default;
};
inline auto json_declaration(std::type_identity<CreateUploadSession>) {
  using namespace ql::json::decl;
  using R = CreateUploadSession;
  return record<R>("CreateUploadSession", field("recordingId", &R::recording_id), field("uploadId", &R::upload_id),
                   field("uploadUrl", &R::upload_url), field("timeoutSeconds", &R::timeout_seconds));
}

struct RecordingUploadStatus {
  std::string phase;
  std::optional<double> encode_progress;
  std::string recording_id;
  std::optional<std::string> error_code;
  bool operator==(const RecordingUploadStatus&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingUploadStatus>) {
  using namespace ql::json::decl;
  using R = RecordingUploadStatus;
  return record<R>("RecordingUploadStatus", field("phase", &R::phase), field("encodeProgress", &R::encode_progress),
                   field("recordingId", &R::recording_id), field("errorCode", &R::error_code));
}

struct RecordingPublicLinkState {
  bool enabled = false;
  std::optional<std::string> url;
  bool operator==(const RecordingPublicLinkState&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingPublicLinkState>) {
  using namespace ql::json::decl;
  using R = RecordingPublicLinkState;
  return record<R>("RecordingPublicLinkState", field("enabled", &R::enabled), field("url", &R::url));
}

struct RecordingSharingState {
  std::optional<RecordingPublicLinkState> public_link;
  bool operator==(const RecordingSharingState&) const = default;
};
inline auto json_declaration(std::type_identity<RecordingSharingState>) {
  using namespace ql::json::decl;
  return record<RecordingSharingState>("RecordingSharingState",
                                       field("publicLink", &RecordingSharingState::public_link));
}

// ---- Addresses. Each id is one path segment, percent-encoded: an id from
// a reply or the front end can never step to another resource.

// base + "/v3/rest/recordings" (POST: create a recording).
std::string recordings_url(cloud::QuilloryEnvironment environment);
// recordings_url + "/<recording id>/uploads" (POST: open a session).
std::string recording_uploads_url(cloud::QuilloryEnvironment environment, std::string_view recording_id);
// recording_uploads_url + "/<upload id>" (GET: status; DELETE: abort).
std::string recording_upload_url(cloud::QuilloryEnvironment environment, std::string_view recording_id,
                                 std::string_view upload_id);
// base + "/v3/rest/sharing/resources/recording/<id>/public-link" (PUT).
std::string recording_public_link_url(cloud::QuilloryEnvironment environment, std::string_view recording_id);

// ---- Readers: the record, or "Failed to parse ... at line L, column C".
Result<CreateRecordingResponse> parse_create_recording_response(std::string_view body);
Result<CreateUploadSession> parse_create_upload_session(std::string_view body);
Result<RecordingUploadStatus> parse_upload_status(std::string_view body);
// The public URL exactly as sent when the reply enables a link with a
// non-blank url; otherwise kNoPublicLink.
Result<std::string> parse_public_link_response(std::string_view body);
// The conflict body, or none when it does not read (an ordinary failure).
std::optional<CreateRecordingConflictResponse> read_create_recording_conflict(std::string_view body);

inline constexpr const char* kNoPublicLink = "Quillory did not enable a public link for this recording";

// The trimmed recordingId when the phase is exactly "ready" and the id is
// not blank.
std::optional<std::string> ready_recording_id(const RecordingUploadStatus& status);

// The extension after the last dot of the final component, ASCII-lowered;
// none without one or when it is not UTF-8.
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);
// The content type sent for the file, by its extension.
std::string upload_content_type(const std::filesystem::path& path);
// The file name sent: the title made safe (letters and digits of any
// script, space, "-" and "_" stay; everything else becomes "_"; blank gives
// "Recording") with the lowered extension; without a title the source's
// own name. "Invalid filename extension" / "Invalid filename".
Result<std::string> upload_file_name(const std::filesystem::path& source, const std::optional<std::string>& title);
// "ql-recorder:" + SHA-256 hex of workspace, NUL, the home folder, NUL, the
// local recording id (the source path without one): the same recording of
// the same user in the same workspace always gives the same id.
std::string upload_external_id(std::string_view workspace_id, const std::optional<std::string>& local_recording_id,
                               const std::filesystem::path& source);
inline constexpr const char* kExternalIdPrefix = "ql-recorder:";

// The file to upload for a recording: a screen recording's video (its
// video_path when it exists, else the capture file in its folder), any
// other recording's audio (audio_path when it exists, else the audio file
// in its folder); `fallback` when none is found. A file that exists is
// given in its resolved form and only when it lies inside one of
// `roots` (the recordings roots), as the player judges it
// (recordings::check_recording_media_file, whose refusal is the error); a
// path where nothing is yet is given as it is.
Result<std::filesystem::path> resolve_upload_source_file(const db::Recording& recording,
                                                         const std::filesystem::path& fallback,
                                                         std::span<const std::filesystem::path> roots);

}  // namespace ql::upload

QL_JSON_EXTERN_RECORD(ql::upload::CreateRecordingResponse);
QL_JSON_EXTERN_RECORD(ql::upload::CreateRecordingConflictResponse);
QL_JSON_EXTERN_RECORD(ql::upload::CreateUploadSession);
QL_JSON_EXTERN_RECORD(ql::upload::RecordingUploadStatus);
QL_JSON_EXTERN_RECORD(ql::upload::RecordingSharingState);
