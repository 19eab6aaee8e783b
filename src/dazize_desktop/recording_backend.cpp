#define QL_LOG_TARGET "quillory_recorder_lib::dazize_desktop::recording_backend"
#include "dazize_desktop/recording_backend.hpp"

#include <algorithm>
#include <cctype>

#include "cloud/auth_context.hpp"
#include "cloud/endpoints.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "net/reason_phrase.hpp"
#include "platform/app_settings.hpp"

namespace ql::dazize_desktop {
namespace {

constexpr std::string_view kSettingsFile = "settings.json";
constexpr std::string_view kUpdateCaptureModeSql = "UPDATE recordings SET cloud_capture_mode = ?2 WHERE id = ?1";

std::optional<bool> stored_bool(const SettingsStore& store, std::string_view key) {
  auto value = store.get(key);
  if (value && value->is_boolean()) return value->get<bool>();
  return std::nullopt;
}

std::string backend_optional_text(const std::optional<std::string>& value) {
  return value ? fmt::format("Some(\"{}\")", *value) : std::string("None");
}
std::string optional_flag(const std::optional<bool>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}
std::string optional_mode(const std::optional<DazizeDesktopRecordingMode>& mode) {
  return mode ? fmt::format("Some({})", recording_mode_log_name(*mode)) : std::string("None");
}

std::string_view environment_log_name(cloud::QuilloryEnvironment environment) {
  switch (environment) {
    case cloud::QuilloryEnvironment::Staging: return "Staging";
    case cloud::QuilloryEnvironment::Local: return "Local";
    default: return "Production";
  }
}

void bound_request(net::HttpRequest& request) {
  request.connect_timeout = std::chrono::duration_cast<net::Millis>(kBackendConnectLimit);
  request.idle_read_timeout = std::chrono::duration_cast<net::Millis>(kBackendReadLimit);
}

// The body of a failing answer; an unreadable one counts as empty.
Task<std::string> failure_body(net::HttpResponse& response) {
  auto text = co_await response.text();
  co_return text ? std::move(*text) : std::string();
}

Task<cloud::CloudResult<std::string>> success_body(net::HttpResponse& response) {
  auto text = co_await response.text();
  if (!text) co_return cloud::cloud_fail(cloud::CloudError::parse(text.error().message));
  co_return std::move(*text);
}

}  // namespace

bool mentions_dazize(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowered.find("dazize") != std::string::npos;
}

cloud::CloudError dazize_backend_error(std::uint16_t status, std::string_view body) {
  if (status == 404) return cloud::CloudError::api(std::string(kNotInEnvironmentText));
  return cloud::cloud_error_from_status(status, body);
}

cloud::CloudResult<DazizeDesktopRecordingSettings> load_dazize_desktop_settings(SettingsStores& settings) {
  auto store = platform::open_app_settings_file(settings, kSettingsFile);
  if (!store) return cloud::cloud_fail(cloud::CloudError::api("Failed to open settings: " + store.error().message));
  const bool workspace_selected = cloud::require_selected_workspace(settings).has_value();
  DazizeDesktopRecordingSettings values;
  values.enabled = stored_bool(**store, kRecordingEnabledKey).value_or(workspace_selected);
  auto mode = (*store)->get(kRecordingModeKey);
  values.mode = mode && mode->is_string() && mode->get<std::string>() == "audio_only"
                    ? DazizeDesktopRecordingMode::AudioOnly
                    : DazizeDesktopRecordingMode::Video;
  values.auto_record = stored_bool(**store, kAutoRecordKey).value_or(workspace_selected);
  values.standby_takeover_enabled = stored_bool(**store, kStandbyTakeoverKey).value_or(true);
  return values;
}

cloud::CloudResult<void> save_dazize_desktop_settings(SettingsStores& settings,
                                                      const DazizeDesktopRecordingSettings& values) {
  auto store = platform::open_app_settings_file(settings, kSettingsFile);
  if (!store) return cloud::cloud_fail(cloud::CloudError::api("Failed to open settings: " + store.error().message));
  (*store)->set(kRecordingEnabledKey, values.enabled);
  (*store)->set(kRecordingModeKey, std::string(recording_mode_text(values.mode)));
  (*store)->set(kAutoRecordKey, values.auto_record);
  (*store)->set(kStandbyTakeoverKey, values.standby_takeover_enabled);
  if (auto saved = (*store)->save(); !saved)
    return cloud::cloud_fail(cloud::CloudError::api("Failed to save settings: " + saved.error().message));
  return {};
}

Task<cloud::CloudResult<cloud::CloudAuthContext>> recording_backend_context(const cloud::CloudServices& cloud) {
  const bool staging = cloud::use_staging_environment(cloud.environment);
  co_return co_await cloud::resolve_cloud_auth_context(cloud, staging, std::nullopt);
}

Task<cloud::CloudResult<std::string>> post_recording_backend(const cloud::CloudServices& cloud, std::string_view path,
                                                             std::string body, bool warn_on_failure) {
  auto context = co_await recording_backend_context(cloud);
  if (!context) co_return cloud::cloud_fail(std::move(context.error()));
  co_return co_await send_recording_backend(cloud, *context, path, std::move(body), warn_on_failure);
}

Task<cloud::CloudResult<std::string>> send_recording_backend(const cloud::CloudServices& cloud,
                                                             const cloud::CloudAuthContext& context,
                                                             std::string_view path, std::string body,
                                                             bool warn_on_failure) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = cloud::api_base_url(context.environment) + std::string(path);
  request.headers = net::Headers{{"Authorization", "Bearer " + context.access_token},
                                 {"x-quillory-organization-key", context.workspace_id},
                                 {"Content-Type", "application/json"}};
  request.body = std::move(body);
  bound_request(request);
  auto sent = co_await cloud.cloud_client(context.environment).send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  if (status < 200 || status > 299) {
    auto text = co_await failure_body(*sent);
    if (warn_on_failure) QL_WARN("[DazizeDesktop]", "SDK upload failed: status={}", net::status_text(status));
    co_return cloud::cloud_fail(dazize_backend_error(status, text));
  }
  co_return co_await success_body(*sent);
}

Task<Result<DazizeDesktopRecordingSettings>> get_recording_settings(const cloud::CloudServices& cloud) {
  auto values = load_dazize_desktop_settings(cloud.settings);
  if (!values) co_return fail(values.error().message());
  QL_INFO("[DazizeDesktop]", "settings loaded: enabled={} mode={} auto_record={}", values->enabled,
          recording_mode_log_name(values->mode), values->auto_record);
  co_return *values;
}

Task<Result<void>> set_recording_settings(const cloud::CloudServices& cloud, DazizeDesktopRecordingSettings values) {
  if (values.enabled) {
    if (auto token = co_await cloud::get_valid_access_token(cloud); !token) co_return fail(std::string(kSignInToEnableText));
  }
  QL_INFO("[DazizeDesktop]", "saving settings: enabled={} mode={} auto_record={}", values.enabled,
          recording_mode_log_name(values.mode), values.auto_record);
  if (auto saved = save_dazize_desktop_settings(cloud.settings, values); !saved) co_return fail(saved.error().message());
  co_return Result<void>{};
}

Task<cloud::CloudResult<DazizeDesktopStatusResponse>> fetch_dazize_desktop_backend_status(
    const cloud::CloudServices& cloud, std::string workspace_id) {
  const bool staging = cloud::use_staging_environment(cloud.environment);
  auto context = co_await cloud::resolve_cloud_auth_context(cloud, staging, std::move(workspace_id));
  if (!context) co_return cloud::cloud_fail(std::move(context.error()));
  net::HttpRequest request;
  request.method = "GET";
  request.url = cloud::api_base_url(context->environment) + std::string(kStatusPath);
  QL_INFO("[DazizeDesktop]", "fetching backend status: environment={} workspace_present={} url={}",
          environment_log_name(context->environment), !context->workspace_id.empty(), request.url);
  request.headers = net::Headers{{"Authorization", "Bearer " + context->access_token},
                                 {"x-quillory-organization-key", context->workspace_id}};
  bound_request(request);
  auto sent = co_await cloud.cloud_client(context->environment).send(std::move(request));
  if (!sent) co_return cloud::cloud_fail(cloud::CloudError::network(sent.error().message));
  const auto status = sent->status();
  if (status < 200 || status > 299) {
    auto text = co_await failure_body(*sent);
    QL_WARN("[DazizeDesktop]", "backend status failed: status={}", net::status_text(status));
    co_return cloud::cloud_fail(dazize_backend_error(status, text));
  }
  auto text = co_await success_body(*sent);
  if (!text) co_return cloud::cloud_fail(std::move(text.error()));
  auto answer = ::ql::json::read<DazizeDesktopStatusResponse>(*text);
  if (!answer) co_return cloud::cloud_fail(cloud::CloudError::parse(answer.error().message));
  QL_INFO("[DazizeDesktop]",
          "backend status loaded: available={} configured={} api_url_present={} supports_video={} "
          "supports_audio_only={} backend_message={}",
          optional_flag(answer->available), optional_flag(answer->configured), answer->api_url.has_value(),
          optional_flag(answer->supports_video), optional_flag(answer->supports_audio_only),
          backend_optional_text(answer->message));
  if (answer->available == false)
    QL_WARN("[DazizeDesktop]",
            "backend reports video meeting recording UNAVAILABLE for this workspace — backend_message={}. This flag "
            "is server-side: the desktop app only reports what /dazize/status returned.",
            backend_optional_text(answer->message));
  co_return std::move(*answer);
}

Task<Result<DazizeDesktopRecordingStatus>> get_recording_status(const cloud::CloudServices& cloud) {
  auto values = load_dazize_desktop_settings(cloud.settings);
  if (!values) co_return fail(values.error().message());
  DazizeDesktopRecordingStatus st;
  st.enabled = values->enabled;
  st.mode = values->mode;
  st.auto_record = values->auto_record;
  st.standby_takeover_enabled = values->standby_takeover_enabled;
  st.message = std::string(kRecordingOffText);
  st.authenticated = (co_await cloud::get_valid_access_token(cloud)).has_value();
  if (auto workspace = cloud::require_selected_workspace(cloud.settings)) st.workspace = std::move(*workspace);

  if (!st.enabled) {
  } else if (!st.authenticated) {
    st.message = "Sign in to Quillory to use video meeting recording.";
  } else if (!st.workspace) {
    st.message = "Select a Quillory workspace to use video meeting recording.";
  } else if (auto answer = co_await fetch_dazize_desktop_backend_status(cloud, *st.workspace)) {
    st.backend_ready = true;
    st.available = answer->available.value_or(true);
    st.configured = answer->configured.value_or(st.available);
    st.api_url = answer->api_url;
    st.supports_video = answer->supports_video != false;
    st.supports_audio_only = answer->supports_audio_only != false;
    if (answer->message && !mentions_dazize(*answer->message))
      st.message = *answer->message;
    else if (!st.available)
      st.message = "Video meeting recording is unavailable for this workspace.";
    else if (!st.configured)
      st.message = "Video meeting recording isn't set up for this workspace yet.";
    else
      st.message = "Video meeting recording is ready.";
  } else if (answer.error().kind() == cloud::CloudError::Kind::ApiError && answer.error().text() == kNotInEnvironmentText) {
    st.message = std::string(kNotInEnvironmentText);
  } else {
    const auto text = answer.error().message();
    st.message = mentions_dazize(text) ? "Video meeting recording isn't ready right now."
                                       : fmt::format("Video meeting recording isn't ready: {}", text);
  }
  QL_INFO("[DazizeDesktop]",
          "status: enabled={} available={} backend_ready={} configured={} authenticated={} workspace_present={} "
          "message={}",
          st.enabled, st.available, st.backend_ready, st.configured, st.authenticated, st.workspace.has_value(),
          st.message);
  // The stored workspace and the error texts are whatever the settings and
  // the transport hold; the reply must still be valid JSON text.
  if (st.workspace) st.workspace = text::utf8_lossy(*st.workspace);
  st.message = text::utf8_lossy(st.message);
  co_return st;
}

Task<Result<DazizeDesktopSdkUploadResponse>> create_sdk_upload(const cloud::CloudServices& cloud,
                                                               const db::Database& db,
                                                               DazizeDesktopSdkUploadRequest request) {
  QL_INFO("[DazizeDesktop]",
          "creating SDK upload: local_recording_id={} mode={} meeting_title_present={} meeting_url_present={}",
          backend_optional_text(request.local_recording_id), optional_mode(request.mode), request.meeting_title.has_value(),
          request.meeting_url.has_value());
  auto local_recording_id = request.local_recording_id;
  auto values = load_dazize_desktop_settings(cloud.settings);
  if (!values) co_return fail(values.error().message());
  if (!values->enabled) co_return fail(cloud::CloudError::api(std::string(kRecordingOffText)).message());
  const auto mode = request.mode.value_or(values->mode);
  DazizeDesktopSdkUploadBody body{std::move(request.local_recording_id), std::move(request.meeting_url),
                                  std::move(request.meeting_title), mode};

  auto context = co_await recording_backend_context(cloud);
  if (!context) co_return fail(context.error().message());
  QL_INFO("[DazizeDesktop]", "posting SDK upload: environment={} local_recording_id={} mode={} url={}",
          environment_log_name(context->environment), backend_optional_text(local_recording_id),
          recording_mode_log_name(mode), cloud::api_base_url(context->environment) + std::string(kSdkUploadPath));
  auto text = co_await send_recording_backend(cloud, *context, kSdkUploadPath, ::ql::json::write(body), true);
  if (!text) co_return fail(text.error().message());
  auto answer = read_sdk_upload_response(*text);
  if (!answer) co_return fail(cloud::CloudError::parse(answer.error().message).message());
  QL_INFO("[DazizeDesktop]", "SDK upload response parsed: sdk_upload_id={} mode={}", answer->sdk_upload_id,
          recording_mode_log_name(answer->recording_mode));
  QL_INFO("[DazizeDesktop]", "SDK upload created: sdk_upload_id={} recording_mode={}", answer->sdk_upload_id,
          recording_mode_log_name(answer->recording_mode));

  if (local_recording_id) {
    auto work = [id = *local_recording_id,
                 mode = std::string(recording_mode_text(answer->recording_mode))](db::Connection& c) -> Result<void> {
      auto st = QL_TRY(c.prepare(kUpdateCaptureModeSql));
      st.bind_all(id, mode);
      QL_TRY(st.execute());
      return {};
    };
    if (auto stored = co_await db.run(std::move(work)); !stored)
      QL_WARN("[DazizeDesktop]", "failed to persist cloud_capture_mode for {}: {}", *local_recording_id,
              stored.error().message);
  }
  co_return std::move(*answer);
}

Task<Result<std::optional<std::string>>> refresh_asset(const cloud::CloudServices& cloud, std::string interview_id) {
  nlohmann::ordered_json body{{"recordingId", std::move(interview_id)}};
  auto text = co_await post_recording_backend(cloud, kRefreshAssetPath, body.dump());
  if (!text) co_return fail(text.error().message());
  auto answer = ::ql::json::read<DazizeDesktopRefreshAssetResponse>(*text);
  if (!answer) co_return fail(cloud::CloudError::parse(answer.error().message).message());
  QL_INFO("[DazizeDesktop]", "refresh asset: refreshed={}", answer->asset_url.has_value());
  co_return std::move(answer->asset_url);
}

}  // namespace ql::dazize_desktop
