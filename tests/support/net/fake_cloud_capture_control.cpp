/*
 * Lets a test in another process move the fake's lease clock and read back its meetings over HTTP.
 * Both handlers are thin: they turn JSON into calls on the captures object and its answers back
 * into JSON, and keep no state of their own. They hold that object by reference, so it must
 * outlive the server's routes.
 */
#include "support/net/fake_cloud_capture_control.hpp"

#include "core/nlohmann.hpp"

namespace ql::test {

void serve_capture_controls(FakeServer& server, FakeCaptures& captures) {
  server.on("POST", "/__fake/captures/clock", [&captures](const net::ServerRequest& request) {
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // so ends in the 400 below.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto by = body.is_object() ? body.find("advance_s") : body.end();
    // A clock that went back would revive lapsed leases: only forward.
    if (!body.is_object() || by == body.end() || !by->is_number_unsigned())
      return FakeReply::json(400, R"({"error":"\"advance_s\" must be a whole number of seconds"})");
    captures.advance_clock(std::chrono::seconds(by->get<std::uint64_t>()));
    return FakeReply::json(200, nlohmann::json{{"now_s", captures.clock_seconds()}}.dump());
  });
  server.on("GET", "/__fake/captures/meetings", [&captures](const net::ServerRequest&) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& meeting : captures.meetings())
      out.push_back({{"key", meeting.key},
                     {"ownerInstallationId", meeting.owner_installation_id},
                     {"claimId", meeting.claim_id},
                     {"released", meeting.released},
                     {"leaseExpiresAt", meeting.lease_expires_at},
                     {"canonicalRecordingId", meeting.canonical_recording_id},
                     {"canonicalRecordingPublicId", meeting.canonical_recording_public_id},
                     {"observers", meeting.observers}});
    return FakeReply::json(200, out.dump());
  });
}

}  // namespace ql::test
