// Fetches the account's recorder credits over HTTP and reads the JSON reply into a plain record.
// The request needs a cloud speech call begun first, since that supplies the environment, access
// token and workspace id. Failures on the way come back as cloud errors, while odd fields inside a
// valid reply fall back to defaults.
#define QL_LOG_TARGET "quillory_recorder_lib::transcription::credits"
#include "transcription/recorder_credits.hpp"

#include "cloud/endpoints.hpp"
#include "cloud/environment.hpp"
#include "cloud/http_clients.hpp"
#include "core/nlohmann.hpp"
#include "transcription/cloud_transcription_stream.hpp"

namespace ql::transcription {

namespace {

// A missing key or a value that is not a boolean, such as the string "true", reads as false, so a
// malformed reply grants nothing.
bool credits_flag(const nlohmann::json& section, const char* key) {
  auto it = section.find(key);
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

RecorderCreditsSection read_credits_section(const nlohmann::json& root, const char* name) {
  RecorderCreditsSection section;
  auto it = root.find(name);
  // A missing section leaves the defaults in place and does not fail the whole reply.
  if (it == root.end() || !it->is_object()) return section;
  section.is_allowed = credits_flag(*it, "isAllowed");
  section.is_unlimited = credits_flag(*it, "isUnlimited");
  if (auto left = it->find("creditsRemaining"); left != it->end() && left->is_number())
    section.credits_remaining = left->get<double>();
  return section;
}

}  // namespace

cloud::CloudResult<RecorderCredits> read_recorder_credits(std::string_view body) {
  // The last argument turns exceptions off: bad JSON yields a discarded value, which the next
  // check reports along with replies that are not objects.
  auto root = nlohmann::json::parse(body, nullptr, false);
  if (root.is_discarded() || !root.is_object())
    return cloud::cloud_fail(cloud::CloudError::parse("Invalid recorder credits response"));
  RecorderCredits credits;
  credits.transcription = read_credits_section(root, "transcription");
  credits.chat = read_credits_section(root, "chat");
  if (auto sub = root.find("subscription"); sub != root.end() && sub->is_object()) {
    credits.subscription_active = credits_flag(*sub, "isActive");
    if (auto plan = sub->find("plan"); plan != sub->end() && plan->is_string()) credits.plan = plan->get<std::string>();
  }
  return credits;
}

Task<cloud::CloudResult<RecorderCredits>> fetch_recorder_credits(TranscriptionServices services, bool use_staging) {
  auto call = co_await begin_cloud_speech_call(services, use_staging);
  if (!call) co_return cloud::cloud_fail(std::move(call.error()));
  // The address and the HTTP client both follow the environment of the begun call, so the token
  // goes to the environment it was obtained with.
  const auto environment = call->environment;

  net::HttpRequest request;
  request.url = cloud::api_base_url(environment) + kRecorderCreditsPath;
  request.headers = net::Headers{{"Authorization", "Bearer " + call->auth.access_token},
                                 {"x-quillory-organization-key", call->auth.workspace_id},
                                 {"Accept", "application/json"}};
  request.total_timeout = kRecorderCreditsRequestLimit;
  auto client = cloud::cloud_http_clients()->shared(environment);
  auto response = co_await client.send(std::move(request));
  if (!response) co_return cloud::cloud_fail(cloud::CloudError::network(response.error().message));
  // The body is read before the status is checked because the error for a status outside 200 to
  // 299 is built from its text as well.
  auto body = co_await response->text();
  if (!body) co_return cloud::cloud_fail(cloud::CloudError::network(body.error().message));
  if (response->status() < 200 || response->status() >= 300)
    co_return cloud::cloud_fail(cloud::cloud_error_from_status(response->status(), *body));
  co_return read_recorder_credits(*body);
}

}  // namespace ql::transcription
