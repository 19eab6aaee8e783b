#include "capture_coordination/capture_request.hpp"

#include <set>
#include <vector>

#include "cloud/endpoints.hpp"
#include "core/text.hpp"
#include "net/form_query.hpp"

namespace ql::capture_coordination {

std::string capture_path_segment(std::string_view id) {
  return net::percent_encode_segment(text::trim_white_space(id));
}

std::optional<std::string> first_repeated_key(std::string_view json_text) {
  // One frame per open object or array; only objects collect keys.
  struct Frame {
    bool object = false;
    bool expecting_key = false;
    std::set<std::string_view> keys;
  };
  std::vector<Frame> open;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const char c = json_text[i];
    if (c == '"') {
      const std::size_t start = ++i;
      while (i < json_text.size() && json_text[i] != '"') i += json_text[i] == '\\' ? 2 : 1;
      if (!open.empty() && open.back().object && open.back().expecting_key) {
        open.back().expecting_key = false;
        if (!open.back().keys.insert(json_text.substr(start, i - start)).second)
          return std::string(json_text.substr(start, i - start));
      }
    } else if (c == '{' || c == '[') {
      open.push_back(Frame{.object = c == '{', .expecting_key = c == '{'});
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
    } else if (c == ',' && !open.empty() && open.back().object) {
      open.back().expecting_key = true;
    }
  }
  return std::nullopt;
}

std::string capture_url(cloud::QuilloryEnvironment environment, std::string_view path) {
  return cloud::api_base_url(environment) + std::string(kCapturesPath) + std::string(path);
}

Task<cloud::CloudResult<std::string>> send_capture_request(const cloud::CloudServices& cloud,
                                                           const cloud::CloudAuthContext& context,
                                                           CaptureRequest request) {
  net::HttpRequest http{.method = std::move(request.method),
                        .url = capture_url(context.environment, request.path),
                        .headers = net::Headers{{"Authorization", fmt::format("Bearer {}", context.access_token)},
                                                {"x-quillory-organization-key", context.workspace_id}}};
  if (request.json_body) {
    http.headers.add("Content-Type", "application/json");
    http.body = std::move(*request.json_body);
  }
  if (request.total_timeout) http.total_timeout = *request.total_timeout;
  auto response = co_await cloud.cloud_client(context.environment).send(std::move(http));
  if (!response) co_return cloud::cloud_fail(cloud::CloudError::network(response.error().message));
  const auto status = response->status();
  auto body = co_await response->text();
  if (status < 200 || status >= 300)
    co_return cloud::cloud_fail(cloud::cloud_error_from_status(status, body ? *body : std::string()));
  if (!body)
    co_return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("Invalid {} response: {}", request.label, body.error().message)));
  co_return std::move(*body);
}

}  // namespace ql::capture_coordination
