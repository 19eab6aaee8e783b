#include "support/net/fake_cloud_captures.hpp"

#include "core/nlohmann.hpp"
#include "core/text.hpp"

namespace ql::test {
namespace {

std::string text_member(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return std::string(text::trim_white_space(it->get_ref<const std::string&>()));
}

FakeReply bad_request(const char* why) { return FakeReply::json(400, nlohmann::json{{"message", why}}.dump()); }

}  // namespace

FakeCaptures::FakeCaptures(std::function<void(std::string, std::string, FakeResponder)> route) {
  route("POST", "recorder/captures/resolve", [this](const net::ServerRequest& r) { return resolve(r); });
}

void FakeCaptures::script_resolve(FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(reply));
}

std::vector<std::string> FakeCaptures::resolve_bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::optional<FakeCaptureMeeting> FakeCaptures::meeting(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = meetings_.find(key);
  if (it == meetings_.end()) return std::nullopt;
  return it->second;
}

FakeReply FakeCaptures::resolve(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  bodies_.push_back(request.body);
  if (!scripted_.empty()) {
    auto reply = std::move(scripted_.front());
    scripted_.pop_front();
    return reply;
  }
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return bad_request("the body must be a JSON object");
  const auto request_id = text_member(body, "requestId");
  const auto installation = text_member(body, "installationId");
  if (request_id.empty() || installation.empty()) return bad_request("requestId and installationId are required");
  std::string key = text_member(body, "meetingUrl");
  if (key.empty()) key = text_member(body, "icalUid");
  if (key.empty()) key = text_member(body, "calendarOccurrenceId");
  if (key.empty()) key = "request:" + request_id;

  auto [it, first] = meetings_.try_emplace(key);
  auto& meeting = it->second;
  if (first) {
    ++claims_;
    meeting.key = key;
    meeting.owner_installation_id = installation;
    meeting.claim_id = "claim-" + std::to_string(claims_);
    meeting.claim_token = "claim-token-" + std::to_string(claims_);
    meeting.lease_expires_at = "2030-01-01T00:00:30Z";
    const auto mode = text_member(body, "captureMode");
    meeting.capture_mode = mode.empty() ? "video" : mode;
  }
  nlohmann::ordered_json reply;
  if (meeting.owner_installation_id == installation) {
    reply["role"] = "owner";
    reply["meetingKey"] = meeting.key;
    reply["state"] = "joining";
    reply["claimId"] = meeting.claim_id;
    reply["claimToken"] = meeting.claim_token;
    reply["leaseExpiresAt"] = meeting.lease_expires_at;
    reply["sdkUploadId"] = "sdk-upload-" + meeting.claim_id;
    reply["uploadToken"] = "upload-token-" + meeting.claim_id;
    reply["apiUrl"] = "https://api.quillory.com";
    reply["recordingMode"] = meeting.capture_mode;
    reply["realtimeTranscriptEnabled"] = false;
    reply["transcriptRelayEnabled"] = true;
  } else {
    meeting.observers.insert(installation);
    reply["role"] = "observer";
    reply["meetingKey"] = meeting.key;
    reply["state"] = "capturing";
    reply["claimId"] = meeting.claim_id;
    reply["leaseExpiresAt"] = meeting.lease_expires_at;
    reply["owner"] = {{"displayName", "Fake desktop"}, {"deviceLabel", nullptr}};
    reply["liveTranscriptAvailable"] = true;
    reply["liveTranscriptChannel"] = "claim";
  }
  return FakeReply::json(200, reply.dump());
}

}  // namespace ql::test
