#pragma once
// The Quillory cloud's recording backend for meetings the outside SDK
// records: the user's SDK recording settings (four keys of
// "settings.json"), the backend's status for the selected workspace turned
// into one reply with a text for the user, the creation of an SDK upload,
// and the asset refresh. Every backend call is signed with the signed-in
// user's token and the selected workspace, sends no Hasura role, and has
// bounded connect and read limits (a stalled backend must not hold a
// command forever).
//
// Texts that name the outside service never reach the user in the status:
// they are replaced by generic ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "core/nlohmann.hpp"
#include "core/runtime.hpp"
#include "dazize_desktop/recording_backend_records.hpp"
#include "db/database.hpp"

namespace ql::dazize_desktop {

inline constexpr std::string_view kRecordingEnabledKey = "dazize_desktop_recording_enabled";
inline constexpr std::string_view kRecordingModeKey = "dazize_desktop_recording_mode";
inline constexpr std::string_view kAutoRecordKey = "dazize_desktop_auto_record";
inline constexpr std::string_view kStandbyTakeoverKey = "dazize_desktop_standby_takeover_enabled";

inline constexpr std::string_view kRecordingOffText = "Video meeting recording is off.";
inline constexpr std::string_view kNotInEnvironmentText =
    "Video meeting recording is not available in this environment yet.";
inline constexpr std::string_view kSignInToEnableText = "Sign in to Quillory to enable video meeting recording.";

inline constexpr std::string_view kSdkUploadPath = "/v3/rest/recorder/dazize/sdk-upload";
inline constexpr std::string_view kRefreshAssetPath = "/v3/rest/recorder/dazize/refresh-asset";
inline constexpr std::string_view kPlaybackPath = "/v3/rest/recorder/dazize/playback";
inline constexpr std::string_view kStatusPath = "/v3/rest/recorder/dazize/status";

// Limits of every backend call (the process-wide client sets none this
// tight).
inline constexpr std::chrono::seconds kBackendConnectLimit{10};
inline constexpr std::chrono::seconds kBackendReadLimit{30};

// Whether `text`, lower-cased, names the outside service.
bool mentions_dazize(std::string_view text);
// A failing status of the backend: 404 is ApiError kNotInEnvironmentText;
// every other status as cloud_error_from_status.
cloud::CloudError dazize_backend_error(std::uint16_t status, std::string_view body);

// Loading never writes: a missing value (or one of another JSON kind)
// takes its default. Enabled and auto-record default to whether a
// workspace is selected, standby take-over to true; only the exact text
// "audio_only" is the audio-only mode. ApiError "Failed to open settings:
// ..." when the store cannot be opened.
cloud::CloudResult<DazizeDesktopRecordingSettings> load_dazize_desktop_settings(SettingsStores& settings);
// Stores the four values as given. ApiError "Failed to open settings: ..."
// or "Failed to save settings: ...".
cloud::CloudResult<void> save_dazize_desktop_settings(SettingsStores& settings,
                                                      const DazizeDesktopRecordingSettings& values);

// POST `path` below the environment's API base with `body`: the selected
// workspace's auth context, then the answer's text (2xx), or the error:
// NetworkError (not sent), dazize_backend_error (other statuses),
// ParseError (an unreadable body). The caller decodes the text. With
// `warn_on_failure` a failing status is logged with its status text first.
Task<cloud::CloudResult<std::string>> post_recording_backend(const cloud::CloudServices& cloud, std::string_view path,
                                                             std::string body, bool warn_on_failure = false);
// Its two halves: the selected workspace's auth context (staging from the
// settings, no workspace override), and the exchange under one.
Task<cloud::CloudResult<cloud::CloudAuthContext>> recording_backend_context(const cloud::CloudServices& cloud);
Task<cloud::CloudResult<std::string>> send_recording_backend(const cloud::CloudServices& cloud,
                                                             const cloud::CloudAuthContext& context,
                                                             std::string_view path, std::string body,
                                                             bool warn_on_failure = false);

// get_dazize_desktop_recording_settings / set_…: the set refuses to
// switch on without a valid token (kSignInToEnableText) and then stores
// nothing.
Task<Result<DazizeDesktopRecordingSettings>> get_recording_settings(const cloud::CloudServices& cloud);
Task<Result<void>> set_recording_settings(const cloud::CloudServices& cloud, DazizeDesktopRecordingSettings values);

// The backend's status for `workspace_id` (GET, token and organisation key
// only).
Task<cloud::CloudResult<DazizeDesktopStatusResponse>> fetch_dazize_desktop_backend_status(
    const cloud::CloudServices& cloud, std::string workspace_id);
// get_dazize_desktop_recording_status: fails only when the settings cannot
// be read; every other trouble is the reply's message.
Task<Result<DazizeDesktopRecordingStatus>> get_recording_status(const cloud::CloudServices& cloud);

// create_dazize_desktop_sdk_upload: refused without a request while the
// settings are off; the mode is the request's, else the settings'. The
// answer's mode (not the requested one) becomes the local recording's
// `cloud_capture_mode`; a failure to store it is only logged.
Task<Result<DazizeDesktopSdkUploadResponse>> create_sdk_upload(const cloud::CloudServices& cloud,
                                                               const db::Database& db,
                                                               DazizeDesktopSdkUploadRequest request);

// refresh_dazize_desktop_asset: the refreshed asset URL, or none.
Task<Result<std::optional<std::string>>> refresh_asset(const cloud::CloudServices& cloud, std::string interview_id);

}  // namespace ql::dazize_desktop
