#include "capture_coordination/hosted_recording_control.hpp"

#include <fmt/format.h>

#include "capture_coordination/capture_client_requests.hpp"
#include "capture_coordination/capture_request.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "json/codec.hpp"
#include "json/time.hpp"

namespace ql::capture_coordination {

std::string hosted_recording_control_url(std::string_view api_base, std::string_view recording_public_id) {
  return fmt::format("{}{}/{}/recording-control", api_base, kCapturesPath, capture_path_segment(recording_public_id));
}

Task<cloud::CloudResult<HostedRecordingControlResponse>> control_hosted_recording(
    const cloud::CloudServices& cloud, HostedRecordingControlRequest request) {
  const std::string public_id(text::trim_white_space(request.recording_public_id));
  if (public_id.empty()) co_return cloud::cloud_fail(cloud::CloudError::api("Canonical recording ID is required."));
  if (text::is_blank(request.request_id))
    co_return cloud::cloud_fail(cloud::CloudError::api("Recording control request ID is required."));
  const HostedRecordingControlBody body{.request_id = request.request_id, .state = request.state};
  auto context = co_await capture_auth_context(cloud);
  if (!context) co_return std::unexpected(context.error());
  // The limit runs on the runtime's clock and covers the whole exchange,
  // head and body; the exchange owns copies of what it uses, since a late
  // one is only told to stop and may end after this call returned.
  Clock& clock = cloud.clock();
  const Instant deadline = clock.now() + kHostedControlTimeout;
  auto exchange = spawn(co_await boost::asio::this_coro::executor,
                        [cloud, context = std::move(*context),
                         request = CaptureRequest{
                             .label = "hosted recording control",
                             .method = "PATCH",
                             .path = fmt::format("/{}/recording-control", capture_path_segment(public_id)),
                             .json_body = json::write(body)}]() mutable -> Task<cloud::CloudResult<std::string>> {
                          co_return co_await send_capture_request(cloud, context, std::move(request));
                        });
  auto outcome = co_await exchange.join_until(clock, deadline);
  if (outcome.status != JoinStatus::Completed) {
    exchange.cancel();
    co_return cloud::cloud_fail(cloud::CloudError::network(
        fmt::format("hosted recording control: no answer within {} s", kHostedControlTimeout.count())));
  }
  if (outcome.error || !outcome.value)
    co_return cloud::cloud_fail(cloud::CloudError::network("hosted recording control: the request stopped"));
  auto& text = *outcome.value;
  if (!text) {
    // The status mapping writes a 404 as "404 Not Found: <body>"; whatever
    // the body says, such a server has no control endpoint.
    const auto& error = text.error();
    if (error.kind() == cloud::CloudError::Kind::ApiError && error.text().starts_with("404"))
      co_return cloud::cloud_fail(cloud::CloudError::api(fmt::format(
          "{}: this workspace's server does not support bot recording control yet", kHostedControlUnsupported)));
    co_return std::unexpected(error);
  }
  auto reply = read_capture_reply<HostedRecordingControlResponse>(*text, "hosted recording control");
  if (!reply) co_return std::unexpected(reply.error());
  reply->desired_state = request.state;
  if (text::is_blank(reply->updated_at))
    reply->updated_at = json::format_rfc3339(cloud.clock().system_now(), json::Fraction::automatic,
                                             json::UtcOffset::plus_zero);
  co_return std::move(*reply);
}

}  // namespace ql::capture_coordination
