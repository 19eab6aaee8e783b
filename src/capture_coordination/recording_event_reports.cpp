#define QL_LOG_TARGET "quillory_recorder_lib::capture_coordination::recording_event_reports"
#include "capture_coordination/recording_event_reports.hpp"

#include <fmt/format.h>

#include "capture_coordination/capture_client_requests.hpp"
#include "capture_coordination/capture_request.hpp"
#include "capture_coordination/capture_identity.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

namespace {


std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool is_report_refusal(const cloud::CloudError& error) {
  return is_claim_refusal(error) ||
         (error.kind() == cloud::CloudError::Kind::ApiError && error.text().starts_with("404"));
}

}  // namespace

cloud::CloudResult<CaptureRecordingEventReport> build_capture_recording_event(
    const CaptureRecordingEventRequest& request) {
  CaptureRecordingEventReport report{.claim_id = std::string(text::trim_white_space(request.claim_id)),
                                     .claim_token = std::string(text::trim_white_space(request.claim_token))};
  if (report.claim_id.empty() || report.claim_token.empty())
    return cloud::cloud_fail(cloud::CloudError::api("Claim credentials are required to report a recording event."));
  if (request.client_timestamp_ms == 0)
    return cloud::cloud_fail(cloud::CloudError::api("A recording event requires its client timestamp."));
  report.window_id = trimmed_or_none(request.window_id);
  if (auto reason = trimmed_or_none(request.reason))
    report.reason = std::string(text::truncate_scalars(*reason, kRecordingEventReasonLimit));
  report.client_timestamp_ms = request.client_timestamp_ms;
  report.kind = request.event;
  return report;
}

CaptureRecordingEventBody capture_recording_event_body(const CaptureRecordingEventReport& report,
                                                       std::string installation_id, std::string app_session_id) {
  return CaptureRecordingEventBody{.claim_token = report.claim_token,
                                   .installation_id = std::move(installation_id),
                                   .app_session_id = std::move(app_session_id),
                                   .event = report.kind,
                                   .window_id = report.window_id,
                                   .reason = report.reason,
                                   .client_timestamp_ms = report.client_timestamp_ms};
}

Task<cloud::CloudResult<void>> post_capture_recording_event(const CaptureStreamServices& services,
                                                            const CaptureRecordingEventReport& report) {
  auto installation_id = load_or_create_capture_installation_id(services.cloud.settings);
  if (!installation_id) co_return std::unexpected(installation_id.error());
  auto body = capture_recording_event_body(report, std::move(*installation_id), app_session_id());
  auto context = co_await capture_auth_context(services.cloud);
  if (!context) co_return std::unexpected(context.error());
  auto sent = co_await send_capture_request(
      services.cloud, *context,
      CaptureRequest{.label = "recording event",
                     .path = fmt::format("/{}/recording-events", capture_path_segment(report.claim_id)),
                     .json_body = json::write(body)});
  if (!sent) co_return std::unexpected(sent.error());
  co_return cloud::CloudResult<void>{};
}

Task<void> send_capture_recording_event(CaptureStreamServices services, CaptureRecordingEventReport report) {
  if (services.state->muted_claims.contains(report.claim_id)) co_return;
  auto delay = std::chrono::milliseconds(1000);
  for (int attempt = 1; attempt <= kRecordingEventAttempts; ++attempt) {
    auto sent = co_await post_capture_recording_event(services, report);
    if (sent) co_return;
    if (is_report_refusal(sent.error())) {
      QL_WARN(kCaptureLogTag, "recording-event report refused; muting the claim: {}", sent.error().message());
      services.state->muted_claims.mute(report.claim_id);
      co_return;
    }
    QL_WARN(kCaptureLogTag, "recording-event report attempt {}/{} failed: {}", attempt, kRecordingEventAttempts,
            sent.error().message());
    if (attempt < kRecordingEventAttempts) {
      co_await sleep_for(services.cloud.clock(), delay);
      delay *= 3;
    }
  }
}

cloud::CloudResult<void> report_capture_recording_event(const CaptureStreamServices& services,
                                                        const CaptureRecordingEventRequest& request) {
  auto report = build_capture_recording_event(request);
  if (!report) return std::unexpected(report.error());
  spawn_detached(
      services.cloud.runtime.executor(),
      [services, report = std::move(*report)]() { return send_capture_recording_event(services, report); },
      "capture recording-event report");
  return {};
}

}  // namespace ql::capture_coordination
