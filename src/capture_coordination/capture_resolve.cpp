#include "capture_coordination/capture_resolve.hpp"

#include "capture_coordination/capture_identity.hpp"
#include "capture_coordination/capture_request.hpp"
#include "cloud/auth_context.hpp"
#include "core/text.hpp"

namespace ql::capture_coordination {

Task<cloud::CloudResult<ResolveCaptureResponse>> resolve_capture(const cloud::CloudServices& cloud,
                                                                 ResolveCaptureRequest request) {
  if (text::trim_white_space(request.request_id).empty())
    co_return cloud::cloud_fail(cloud::CloudError::api(kCaptureRequestIdRequired));
  auto installation_id = load_or_create_capture_installation_id(cloud.settings);
  if (!installation_id) co_return cloud::cloud_fail(std::move(installation_id).error());
  const auto body = resolve_capture_body(request, std::move(*installation_id), app_session_id());

  auto context =
      co_await cloud::resolve_cloud_auth_context(cloud, cloud::use_staging_environment(cloud.environment), std::nullopt);
  if (!context) co_return cloud::cloud_fail(std::move(context).error());
  auto reply = co_await send_capture_request(
      cloud, *context, CaptureRequest{.label = "capture resolution", .path = "/resolve", .json_body = json::write(body)});
  if (!reply) co_return cloud::cloud_fail(std::move(reply).error());
  co_return read_capture_reply<ResolveCaptureResponse>(*reply, "capture resolution");
}

}  // namespace ql::capture_coordination
