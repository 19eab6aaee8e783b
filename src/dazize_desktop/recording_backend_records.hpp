#pragma once
// The records the video-meeting recording commands exchange with the front
// end and with the recording backend (the REST calls below
// "/v3/rest/recorder/dazize/"): the recording mode, the user's SDK
// recording settings, the status reply, the SDK upload's request, body and
// answer, and the refresh-asset and status answers. The playback answer is
// cloud/dazize_desktop_playback.hpp.
//
// Keys are camelCase; where a field also answers to a snake_case key,
// giving both is a repeated field. Unknown keys are skipped. Absent
// optional texts are written as null, and every record writes its keys in
// declaration order.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "json/codec.hpp"

namespace ql::dazize_desktop {

enum class DazizeDesktopRecordingMode { Video, AudioOnly };
inline auto json_declaration(std::type_identity<DazizeDesktopRecordingMode>) {
  using M = DazizeDesktopRecordingMode;
  return ::ql::json::decl::enumeration<M>("DazizeDesktopRecordingMode", {{M::Video, "video"}, {M::AudioOnly, "audio_only"}});
}
// "video" or "audio_only": the wire, the settings store and the
// `cloud_capture_mode` column.
std::string_view recording_mode_text(DazizeDesktopRecordingMode mode);
// Video or AudioOnly: how log lines name the mode.
std::string_view recording_mode_log_name(DazizeDesktopRecordingMode mode);

struct DazizeDesktopRecordingSettings {
  bool enabled = false;
  DazizeDesktopRecordingMode mode = DazizeDesktopRecordingMode::Video;
  bool auto_record = false;
  bool standby_takeover_enabled = true;
  bool operator==(const DazizeDesktopRecordingSettings&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopRecordingSettings>) {
  using namespace ::ql::json::decl;
  using S = DazizeDesktopRecordingSettings;
  return record<S>("DazizeDesktopRecordingSettings", field("enabled", &S::enabled), field("mode", &S::mode),
                   field("autoRecord", &S::auto_record),
                   field("standbyTakeoverEnabled", &S::standby_takeover_enabled, defaulted));
}

// The reply of get_dazize_desktop_recording_status (written only).
struct DazizeDesktopRecordingStatus {
  bool enabled = false;
  DazizeDesktopRecordingMode mode = DazizeDesktopRecordingMode::Video;
  bool auto_record = false;
  bool standby_takeover_enabled = true;
  bool authenticated = false;
  std::optional<std::string> workspace;
  bool available = false;
  bool backend_ready = false;
  bool configured = false;
  std::optional<std::string> api_url;
  std::string message;
  bool supports_video = true;
  bool supports_audio_only = true;
  bool operator==(const DazizeDesktopRecordingStatus&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopRecordingStatus>) {
  using namespace ::ql::json::decl;
  using S = DazizeDesktopRecordingStatus;
  return record<S>("DazizeDesktopRecordingStatus", field("enabled", &S::enabled), field("mode", &S::mode),
                   field("autoRecord", &S::auto_record), field("standbyTakeoverEnabled", &S::standby_takeover_enabled),
                   field("authenticated", &S::authenticated), field("workspace", &S::workspace),
                   field("available", &S::available), field("backendReady", &S::backend_ready),
                   field("configured", &S::configured), field("apiUrl", &S::api_url), field("message", &S::message),
                   field("supportsVideo", &S::supports_video), field("supportsAudioOnly", &S::supports_audio_only));
}

// The argument of create_dazize_desktop_sdk_upload; {} is a valid request.
struct DazizeDesktopSdkUploadRequest {
  std::optional<std::string> local_recording_id;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_title;
  std::optional<DazizeDesktopRecordingMode> mode;
  bool operator==(const DazizeDesktopSdkUploadRequest&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopSdkUploadRequest>) {
  using namespace ::ql::json::decl;
  using R = DazizeDesktopSdkUploadRequest;
  return record<R>("DazizeDesktopSdkUploadRequest", field("localRecordingId", &R::local_recording_id),
                   field("meetingUrl", &R::meeting_url), field("meetingTitle", &R::meeting_title),
                   field("mode", &R::mode));
}

// The body of the "sdk-upload" request: the mode is always settled.
struct DazizeDesktopSdkUploadBody {
  std::optional<std::string> local_recording_id;
  std::optional<std::string> meeting_url;
  std::optional<std::string> meeting_title;
  DazizeDesktopRecordingMode mode = DazizeDesktopRecordingMode::Video;
  bool operator==(const DazizeDesktopSdkUploadBody&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopSdkUploadBody>) {
  using namespace ::ql::json::decl;
  using R = DazizeDesktopSdkUploadBody;
  return record<R>("DazizeDesktopSdkUploadBody", field("localRecordingId", &R::local_recording_id),
                   field("meetingUrl", &R::meeting_url), field("meetingTitle", &R::meeting_title),
                   field("mode", &R::mode));
}

// The backend's answer to "sdk-upload", handed to the front end as it is.
// The upload id is read from "sdkUploadId", "sdk_upload_id" or "id" (only
// one of them): read it with read_sdk_upload_response.
struct DazizeDesktopSdkUploadResponse {
  std::string sdk_upload_id;
  std::string upload_token;  // the outside service's upload credential: never logged
  std::string api_url;
  DazizeDesktopRecordingMode recording_mode = DazizeDesktopRecordingMode::Video;
  bool operator==(const DazizeDesktopSdkUploadResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopSdkUploadResponse>) {
  using namespace ::ql::json::decl;
  using R = DazizeDesktopSdkUploadResponse;
  return record<R>("DazizeDesktopSdkUploadResponse", field("sdkUploadId", &R::sdk_upload_id, alias("sdk_upload_id")),
                   field("uploadToken", &R::upload_token, alias("upload_token")),
                   field("apiUrl", &R::api_url, alias("api_url")),
                   field("recordingMode", &R::recording_mode, alias("recording_mode"), defaulted));
}
// The answer from its text, the upload id's third spelling "id" included
// (two spellings of it fail as a repeated `sdkUploadId`).
Result<DazizeDesktopSdkUploadResponse> read_sdk_upload_response(std::string_view text);

struct DazizeDesktopRefreshAssetResponse {
  std::optional<std::string> asset_url;
  bool operator==(const DazizeDesktopRefreshAssetResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopRefreshAssetResponse>) {
  using namespace ::ql::json::decl;
  using R = DazizeDesktopRefreshAssetResponse;
  return record<R>("DazizeDesktopRefreshAssetResponse", field("assetUrl", &R::asset_url, alias("asset_url")));
}

// The backend's answer to "status"; every field optional, so {} reads.
struct DazizeDesktopStatusResponse {
  std::optional<bool> available;
  std::optional<bool> configured;
  std::optional<std::string> api_url;
  std::optional<std::string> message;
  std::optional<bool> supports_video;
  std::optional<bool> supports_audio_only;
  bool operator==(const DazizeDesktopStatusResponse&) const = default;
};
inline auto json_declaration(std::type_identity<DazizeDesktopStatusResponse>) {
  using namespace ::ql::json::decl;
  using R = DazizeDesktopStatusResponse;
  return record<R>("DazizeDesktopStatusResponse", field("available", &R::available),
                   field("configured", &R::configured), field("apiUrl", &R::api_url, alias("api_url")),
                   field("message", &R::message), field("supportsVideo", &R::supports_video, alias("supports_video")),
                   field("supportsAudioOnly", &R::supports_audio_only, alias("supports_audio_only")));
}

}  // namespace ql::dazize_desktop

QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopRecordingSettings);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopRecordingStatus);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadRequest);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadBody);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopSdkUploadResponse);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopRefreshAssetResponse);
QL_JSON_EXTERN_RECORD(ql::dazize_desktop::DazizeDesktopStatusResponse);
