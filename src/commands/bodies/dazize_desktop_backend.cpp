/*
 * Passes the recording backend's commands to their dd functions, together with the cloud services
 * held by the DazizeDesktopServices record. Unlike the bridge commands, these never ask for the
 * SDK bridge, so they can be answered before it is set up. Each body takes its own share of the
 * cloud services first, decodes its arguments if it has any, and returns the Result of the one
 * call it awaits.
 */
#include "commands/bodies/dazize_desktop_backend.hpp"

#include "commands/services.hpp"
#include "dazize_desktop/dazize_desktop_services.hpp"
#include "dazize_desktop/recording_backend.hpp"
#include "dazize_desktop/sdk_playback.hpp"

namespace ql::commands::bodies {
namespace {

namespace dd = dazize_desktop;

// Returns the shared pointer by value, so each body holds its own share while its call is awaited
// and does not need to keep the services record.
std::shared_ptr<cloud::CloudServices> backend_cloud(const Call& call) {
  return services<dd::DazizeDesktopServices>(call)->cloud;
}

}  // namespace

Task<Result<dd::DazizeDesktopSdkUploadResponse>> create_dazize_desktop_sdk_upload(Call& call) {
  auto cloud = backend_cloud(call);
  auto db = call.state<db::Database>("db");
  // Decoding comes before the upload call, so a malformed request fails without create_sdk_upload
  // being started.
  auto request = QL_CO_TRY(::ql::json::from_value<dd::DazizeDesktopSdkUploadRequest>(*call.json("request")));
  co_return co_await dd::create_sdk_upload(*cloud, *db, std::move(request));
}

Task<Result<cloud::DazizeDesktopPlaybackResponse>> get_dazize_desktop_playback(Call& call) {
  auto cloud = backend_cloud(call);
  co_return co_await dd::get_playback(*cloud, call.state<db::Database>("db"),
                                      call.get<std::string>("localRecordingId"));
}

Task<Result<std::optional<std::string>>> refresh_dazize_desktop_asset(Call& call) {
  auto cloud = backend_cloud(call);
  // Keep two outcomes apart: an error, and a success that holds no URL.
  co_return co_await dd::refresh_asset(*cloud, call.get<std::string>("interviewId"));
}

Task<Result<dd::DazizeDesktopRecordingStatus>> get_dazize_desktop_recording_status(Call& call) {
  auto cloud = backend_cloud(call);
  co_return co_await dd::get_recording_status(*cloud);
}

Task<Result<dd::DazizeDesktopRecordingSettings>> get_dazize_desktop_recording_settings(Call& call) {
  auto cloud = backend_cloud(call);
  co_return co_await dd::get_recording_settings(*cloud);
}

Task<Result<void>> set_dazize_desktop_recording_settings(Call& call) {
  auto cloud = backend_cloud(call);
  // The settings arrive as one record and are decoded as a whole; if that fails,
  // set_recording_settings is not called.
  auto values = QL_CO_TRY(::ql::json::from_value<dd::DazizeDesktopRecordingSettings>(*call.json("settings")));
  co_return co_await dd::set_recording_settings(*cloud, std::move(values));
}

}  // namespace ql::commands::bodies
