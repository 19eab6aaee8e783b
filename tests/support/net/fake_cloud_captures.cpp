/*
 * Plays the cloud's side of capture coordination: which installation owns a meeting's capture, who
 * observes it, and when its lease lapses. A resolve finds or creates the meeting and may grant a
 * claim; the claim's id and token then authorize the heartbeats that renew the lease and the
 * release that ends it. Time is a counter that moves when a test advances it, so a lapse is
 * noticed only when a request compares the two. Requests are recorded before scripted replies are
 * tried, and a scripted reply leaves meetings and claims untouched. One mutex guards all this
 * state.
 */
#include "support/net/fake_cloud_captures.hpp"

#include <cstdio>

#include "core/nlohmann.hpp"
#include "core/text.hpp"

namespace ql::test {
namespace {

// A member that is missing, not a string or just white space gives the same empty text, so callers
// need a single test for "not given".
std::string text_member(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return std::string(text::trim_white_space(it->get_ref<const std::string&>()));
}

FakeReply bad_request(const char* why) { return FakeReply::json(400, nlohmann::json{{"message", why}}.dump()); }

constexpr long long kLeaseSeconds = 30;

// Hands out scripted replies in the order they were added, one per request. No value means the
// script has run out and the normal logic answers.
std::optional<FakeReply> take_front(std::deque<FakeReply>& queue) {
  if (queue.empty()) return std::nullopt;
  auto reply = std::move(queue.front());
  queue.pop_front();
  return reply;
}

}  // namespace

// Only resolve is routed here; heartbeats and releases arrive through claim_action, which another
// route has to call.
FakeCaptures::FakeCaptures(std::function<void(std::string, std::string, FakeResponder)> route) {
  route("POST", "recorder/captures/resolve", [this](const net::ServerRequest& r) { return resolve(r); });
}

void FakeCaptures::script_heartbeat(FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripted_heartbeats_.push_back(std::move(reply));
}

void FakeCaptures::script_release(FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripted_releases_.push_back(std::move(reply));
}

std::vector<std::string> FakeCaptures::heartbeat_targets() const {
  std::lock_guard lock(mutex_);
  return heartbeat_targets_;
}

std::vector<std::string> FakeCaptures::release_targets() const {
  std::lock_guard lock(mutex_);
  return release_targets_;
}

std::vector<std::string> FakeCaptures::release_bodies() const {
  std::lock_guard lock(mutex_);
  return release_bodies_;
}

// Changes no meeting by itself: a lapsed one keeps its owner and claim until a later request acts
// on it.
void FakeCaptures::advance_clock(std::chrono::seconds by) {
  std::lock_guard lock(mutex_);
  now_ += by.count();
}

long long FakeCaptures::clock_seconds() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::vector<FakeCaptureMeeting> FakeCaptures::meetings() const {
  std::lock_guard lock(mutex_);
  std::vector<FakeCaptureMeeting> out;
  for (const auto& [key, meeting] : meetings_) out.push_back(meeting);
  return out;
}

// For example, 3725 seconds gives "2030-01-01T01:02:05Z".
std::string FakeCaptures::instant(long long seconds) const {
  // The fake's clock starts at 2030-01-01T00:00:00Z; a day is plenty.
  const long long h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
  char out[32];
  std::snprintf(out, sizeof out, "2030-01-01T%02lld:%02lld:%02lldZ", h % 24, m, sec);
  return out;
}

void FakeCaptures::make_canonical_recordings(CanonicalMaker maker) {
  std::lock_guard lock(mutex_);
  canonical_maker_ = std::move(maker);
}

// Makes the installation the owner under a fresh claim id and token, with a full lease from now.
// The caller must already hold the mutex.
void FakeCaptures::grant(FakeCaptureMeeting& meeting, const std::string& installation,
                         const net::ServerRequest& request) {
  ++claims_;
  meeting.owner_installation_id = installation;
  meeting.claim_id = "claim-" + std::to_string(claims_);
  meeting.claim_token = "claim-token-" + std::to_string(claims_);
  meeting.lease_expires = now_ + kLeaseSeconds;
  meeting.lease_expires_at = instant(meeting.lease_expires);
  meeting.released = false;
  // One meeting has one canonical recording, whoever records it and however
  // often its claim changes hands: a later claim records into the same one.
  if (meeting.canonical_recording_id.empty()) {
    // The maker runs while the mutex is held. Without a maker, or when it returns nothing, the ids
    // are built from this first claim's id and stay the same through later claims.
    auto made = canonical_maker_ ? canonical_maker_(request) : std::nullopt;
    meeting.canonical_recording_id = made ? made->id : "recording-" + meeting.claim_id;
    meeting.canonical_recording_public_id = made ? made->public_id : "pub-" + meeting.claim_id;
  }
  // An observer that takes over becomes the owner and must not be listed as both.
  meeting.observers.erase(installation);
  // Entries of earlier claims stay in the map, so a former owner's heartbeat still finds the
  // meeting and learns that it has become an observer.
  claims_granted_[meeting.claim_id] = {meeting.key, meeting.claim_token};
}

// Finds the meeting a claim was granted for, even if a later claim has replaced it, so callers
// must compare claim ids themselves. The pointer leads into the map and is to be used only under
// the lock.
FakeCaptureMeeting* FakeCaptures::meeting_of_claim(const std::string& claim_id) {
  auto granted = claims_granted_.find(claim_id);
  if (granted == claims_granted_.end()) return nullptr;
  auto it = meetings_.find(granted->second.first);
  return it == meetings_.end() ? nullptr : &it->second;
}

FakeReply FakeCaptures::claim_action(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  // ".../captures/<claim>/<action>", the claim decoded by the server.
  const std::string_view path = request.path;
  // A path ending in "recorder/captures/claim-7/heartbeat" splits into the action "heartbeat" and,
  // after the prefix, the claim "claim-7".
  const auto action_at = path.rfind('/');
  const std::string action(path.substr(action_at + 1));
  const std::string_view head = path.substr(0, action_at);
  const std::string_view prefix = "recorder/captures/";
  const auto claim_at = head.find(prefix);
  if (claim_at == std::string_view::npos || (action != "heartbeat" && action != "release"))
    return FakeReply::json(404, R"({"message":"Not found"})");
  const std::string claim_id(head.substr(claim_at + prefix.size()));
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  // A body that is not an object gives an empty token. That matches no granted token, so a known
  // claim answers 403 rather than failing on the parse.
  const std::string token = body.is_object() ? text_member(body, "claimToken") : std::string();
  if (action == "heartbeat") {
    // Recorded before the claim and token are checked, so refused heartbeats count as well.
    heartbeat_targets_.push_back(request.target);
    if (auto scripted = take_front(scripted_heartbeats_)) return std::move(*scripted);
    return heartbeat(meeting_of_claim(claim_id), claim_id, token);
  }
  release_targets_.push_back(request.target);
  release_bodies_.push_back(request.body);
  if (auto scripted = take_front(scripted_releases_)) return std::move(*scripted);
  return release(meeting_of_claim(claim_id), claim_id, token);
}

FakeReply FakeCaptures::heartbeat(FakeCaptureMeeting* meeting, const std::string& claim_id, const std::string& token) {
  if (!meeting) return FakeReply::json(404, R"({"message":"Unknown claim"})");
  // The token is compared with the one issued for this claim, not with the meeting's current
  // token. A replaced owner therefore passes and gets the observer reply below. The lookup finds
  // an existing entry, because a non-null meeting was reached through it.
  if (claims_granted_[claim_id].second != token) return FakeReply::json(403, R"({"message":"Claim token mismatch"})");
  nlohmann::ordered_json reply;
  // Renewal counts from the present, not from the old expiry: a lease granted at 0 and renewed at
  // 20 runs to 50, not 60.
  if (meeting->claim_id == claim_id && !meeting->released) {
    // A heartbeat after the lapse but before anyone took over still renews.
    meeting->lease_expires = now_ + kLeaseSeconds;
    meeting->lease_expires_at = instant(meeting->lease_expires);
    reply["role"] = "owner";
    reply["state"] = "capturing";
    reply["leaseExpiresAt"] = meeting->lease_expires_at;
    reply["transcriptRelayEnabled"] = true;
    reply["overlapGraceMs"] = 5000;
  } else {
    reply["role"] = "observer";
    reply["state"] = meeting->released ? "complete" : "capturing";
    reply["leaseExpiresAt"] = meeting->lease_expires_at;
    reply["canonicalRecordingId"] = meeting->canonical_recording_id;
    reply["canonicalRecordingPublicId"] = meeting->canonical_recording_public_id;
    reply["liveTranscriptAvailable"] = true;
    reply["liveTranscriptChannel"] = "claim";
  }
  return FakeReply::json(200, reply.dump());
}

FakeReply FakeCaptures::release(FakeCaptureMeeting* meeting, const std::string& claim_id, const std::string& token) {
  if (!meeting) return FakeReply::json(404, R"({"message":"Unknown claim"})");
  if (claims_granted_[claim_id].second != token) return FakeReply::json(403, R"({"message":"Claim token mismatch"})");
  // A claim that was replaced cannot end its successor's capture: it gets "released": false and
  // the meeting stays as it is.
  const bool current = meeting->claim_id == claim_id && !meeting->released;
  if (current) meeting->released = true;
  nlohmann::ordered_json reply{{"released", current}, {"state", current ? "complete" : "capturing"}};
  return FakeReply::json(200, reply.dump());
}

void FakeCaptures::script_resolve(FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(reply));
}

std::vector<std::string> FakeCaptures::resolve_bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

// The key must be in the form resolve builds: the trimmed URL or calendar id, or "request:"
// followed by the request id.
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
  // The first identifier present decides the key, so two desktops share a meeting only if they
  // arrive at the same one. With none given, the request id keeps unrelated requests apart.
  std::string key = text_member(body, "meetingUrl");
  if (key.empty()) key = text_member(body, "icalUid");
  if (key.empty()) key = text_member(body, "calendarOccurrenceId");
  if (key.empty()) key = "request:" + request_id;

  // A standby probe (no local recording) records nothing, so it is given
  // no claim: it waits, and may take over a meeting whose owner is gone.
  const bool probe = text_member(body, "localRecordingId").empty();
  if (probe) {
    auto known = meetings_.find(key);
    // The lease end itself no longer counts as owned: with a lease to 30, the meeting is owned at
    // 29 and free at 30. The lapse test further down draws the same line.
    const bool owned = known != meetings_.end() && !known->second.released && now_ < known->second.lease_expires;
    const bool owner_asks = owned && known->second.owner_installation_id == installation;
    // A probe for a meeting that another installation holds goes on to the code below. The lease
    // is live and not released there, so no claim is granted and the probe is answered as an
    // observer.
    if (!owned || owner_asks) {
      nlohmann::ordered_json reply;
      reply["role"] = "waiting";
      reply["meetingKey"] = key;
      reply["state"] = known == meetings_.end() ? "joining" : "complete";
      reply["retryAfterMs"] = 12000;
      // A takeover is for an owner that dropped out (its lease lapsed), not
      // for one that ended its capture and let the claim go.
      reply["canTakeOver"] = known != meetings_.end() && !owned && !known->second.released;
      return FakeReply::json(200, reply.dump());
    }
  }
  auto [it, first] = meetings_.try_emplace(key);
  auto& meeting = it->second;
  // Key and capture mode are set once, by the request that creates the meeting; a later owner is
  // given the same mode, whatever it asks for.
  if (first) {
    meeting.key = key;
    const auto mode = text_member(body, "captureMode");
    meeting.capture_mode = mode.empty() ? "video" : mode;
  }
  // A lapsed lease goes to the next installation that asks; its owner asking
  // again keeps it. A released claim is over for everybody: its heartbeat
  // says so, so the next resolve, its owner's too, gets a claim of its own.
  const bool lapsed = now_ >= meeting.lease_expires;
  // An owner that asks again gets its existing claim and token back, and its lease is not
  // extended; only a heartbeat does that. If another installation asks, a claim granted at 0 makes
  // it an observer at 29, while at 30 it receives a new claim that runs to 60.
  if (first || meeting.released || (lapsed && meeting.owner_installation_id != installation))
    grant(meeting, installation, request);
  nlohmann::ordered_json reply;
  if (meeting.owner_installation_id == installation) {
    reply["role"] = "owner";
    reply["meetingKey"] = meeting.key;
    reply["state"] = "joining";
    reply["claimId"] = meeting.claim_id;
    reply["claimToken"] = meeting.claim_token;
    reply["leaseExpiresAt"] = meeting.lease_expires_at;
    // The upload id and token derive from the claim id, so they stay stable for a repeated resolve
    // and change when the claim does.
    reply["sdkUploadId"] = "sdk-upload-" + meeting.claim_id;
    reply["uploadToken"] = "upload-token-" + meeting.claim_id;
    reply["apiUrl"] = "https://api.quillory.com";
    reply["recordingMode"] = meeting.capture_mode;
    reply["realtimeTranscriptEnabled"] = false;
    reply["transcriptRelayEnabled"] = true;
  } else {
    // The observer is told the owner's claim id but not the claim token, so it cannot renew or
    // release that claim.
    meeting.observers.insert(installation);
    reply["role"] = "observer";
    reply["meetingKey"] = meeting.key;
    reply["state"] = "capturing";
    reply["claimId"] = meeting.claim_id;
    reply["leaseExpiresAt"] = meeting.lease_expires_at;
    reply["owner"] = {{"displayName", "Fake desktop"}, {"deviceLabel", nullptr}};
    reply["canonicalRecordingId"] = meeting.canonical_recording_id;
    reply["canonicalRecordingPublicId"] = meeting.canonical_recording_public_id;
    reply["liveTranscriptAvailable"] = true;
    reply["liveTranscriptChannel"] = "claim";
  }
  return FakeReply::json(200, reply.dump());
}

}  // namespace ql::test
