#pragma once
// Bodies of the video-meeting recording backend's commands: the SDK
// upload, the playback and the asset refresh, the backend's status and
// the user's SDK recording settings.

#include <optional>
#include <string>

#include "cloud/dazize_desktop_playback.hpp"
#include "commands/command.hpp"
#include "dazize_desktop/recording_backend_records.hpp"

namespace ql::commands::bodies {

Task<Result<dazize_desktop::DazizeDesktopSdkUploadResponse>> create_dazize_desktop_sdk_upload(Call& call);
Task<Result<cloud::DazizeDesktopPlaybackResponse>> get_dazize_desktop_playback(Call& call);
// The refreshed asset URL, or null.
Task<Result<std::optional<std::string>>> refresh_dazize_desktop_asset(Call& call);
Task<Result<dazize_desktop::DazizeDesktopRecordingStatus>> get_dazize_desktop_recording_status(Call& call);
Task<Result<dazize_desktop::DazizeDesktopRecordingSettings>> get_dazize_desktop_recording_settings(Call& call);
Task<Result<void>> set_dazize_desktop_recording_settings(Call& call);

}  // namespace ql::commands::bodies
