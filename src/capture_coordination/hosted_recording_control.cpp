#include "capture_coordination/hosted_recording_control.hpp"

#include <fmt/format.h>

#include "capture_coordination/capture_requests.hpp"
#include "cloud/endpoints.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "json/time.hpp"

namespace ql::capture_coordination {

std::string hosted_recording_control_url(std::string_view api_base, std::string_view recording_public_id) {
  return capture_url(api_base, recording_public_id, "/recording-control");
}

Task<cloud::CloudResult<HostedRecordingControlResponse>> control_hosted_recording(
    const cloud::CloudServices& cloud, HostedRecordingControlRequest request) {
  const std::string public_id(text::trim_white_space(request.recording_public_id));
  if (public_id.empty()) co_return cloud::cloud_fail(cloud::CloudError::api("Canonical recording ID is required."));
  if (text::is_blank(request.request_id))
    co_return cloud::cloud_fail(cloud::CloudError::api("Recording control request ID is required."));
  const auto body = fmt::format(R"({{"requestId":{},"state":{}}})", json::write(request.request_id),
                                json::write(request.state));
  auto context = co_await capture_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  net::HttpRequest http{.method = "PATCH",
                        .url = hosted_recording_control_url(cloud::api_base_url(context->environment), public_id),
                        .headers = capture_headers(*context),
                        .body = body,
                        .total_timeout = kHostedControlTimeout};
  http.headers.add("Content-Type", "application/json");
  auto response = co_await cloud.cloud_client(context->environment).send(std::move(http));
  if (!response) co_return cloud::cloud_fail(cloud::CloudError::network(response.error().message));
  const auto status = response->status();
  if (status == 404)
    co_return cloud::cloud_fail(cloud::CloudError::api(
        fmt::format("{}: this workspace's server does not support bot recording control yet", kHostedControlUnsupported)));
  auto text = co_await response->text();
  if (status < 200 || status >= 300)
    co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, text ? *text : std::string()));
  if (!text)
    co_return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("Invalid hosted recording control response: {}", text.error().message)));
  auto reply = json::read<HostedRecordingControlResponse>(*text);
  if (!reply)
    co_return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("Invalid hosted recording control response: {}", reply.error().message)));
  reply->desired_state = request.state;
  if (text::is_blank(reply->updated_at))
    reply->updated_at = json::format_rfc3339(cloud.clock().system_now(), json::Fraction::automatic,
                                             json::UtcOffset::plus_zero);
  co_return std::move(*reply);
}

}  // namespace ql::capture_coordination
