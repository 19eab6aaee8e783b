#pragma once
// The one shape of every request to the cloud's capture endpoints: the
// address "<API base>/v3/rest/recorder/captures" + a path whose claim or
// recording segment is trimmed and percent-encoded; the bearer token and
// the workspace's organisation key; a JSON body; the environment's shared
// cloud client; a status outside 200-299 read by cloud_error_from_status;
// and a 2xx body that does not read as the expected record answered with
// the parse error "Invalid <label> response: <reader's message>".
// Stateless; safe from any task.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cloud/auth_context.hpp"
#include "cloud/cloud_error.hpp"
#include "cloud/cloud_services.hpp"
#include "cloud/environment.hpp"
#include "core/runtime.hpp"
#include "json/codec.hpp"

namespace ql::capture_coordination {

inline constexpr std::string_view kCapturesPath = "/v3/rest/recorder/captures";

// `id` with Unicode white space trimmed, every byte outside A-Z a-z 0-9
// "-._~" written as "%XX" (upper-case hex), so an id cannot change the
// address.
std::string capture_path_segment(std::string_view id);

// api_base_url(environment) + "/v3/rest/recorder/captures" + `path` (which
// starts with "/" and is already encoded).
std::string capture_url(cloud::QuilloryEnvironment environment, std::string_view path);

struct CaptureRequest {
  // Names the request in the parse error ("capture resolution").
  std::string label;
  std::string method = "POST";
  std::string path;  // after kCapturesPath, encoded
  std::optional<std::string> json_body;
  // Only where a request must end sooner than the client's own limits.
  std::optional<std::chrono::milliseconds> total_timeout;
};

// Sends `request` with `context`'s credentials through the context
// environment's shared client; the 2xx body as text. A sending failure is
// NetworkError with the client's text; another status is
// cloud_error_from_status(status, body) (an unreadable body reads as "");
// a 2xx body that cannot be read is the parse error of `label`.
Task<cloud::CloudResult<std::string>> send_capture_request(const cloud::CloudServices& cloud,
                                                           const cloud::CloudAuthContext& context,
                                                           CaptureRequest request);

// The first key that occurs twice in one object of `json_text` (at any
// depth), as written; none when every object's keys differ. `json_text`
// must be well-formed JSON.
std::optional<std::string> first_repeated_key(std::string_view json_text);

// A capture reply's text read as T, or ParseError "Invalid <label>
// response: <reader's message>". A key repeated in any object refuses the
// reply ("duplicate field `<key>`"), also where the reader itself would
// keep the last one (the role-tagged resolve reply is read as a tree).
template <class T>
cloud::CloudResult<T> read_capture_reply(std::string_view body, std::string_view label) {
  auto record = json::read<T>(body);
  if (!record)
    return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("Invalid {} response: {}", label, record.error().message)));
  if (auto repeated = first_repeated_key(body))
    return cloud::cloud_fail(
        cloud::CloudError::parse(fmt::format("Invalid {} response: duplicate field `{}`", label, *repeated)));
  return std::move(*record);
}

}  // namespace ql::capture_coordination
