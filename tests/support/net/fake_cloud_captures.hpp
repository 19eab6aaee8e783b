#pragma once
// The fake cloud's capture coordination: POST
// "/v3/rest/recorder/captures/resolve", answered from per-meeting state
// kept across callers. A meeting is keyed by the request's trimmed
// "meetingUrl" (else its "icalUid", its "calendarOccurrenceId", or the
// request id alone). The first installation ("installationId") to resolve a
// meeting becomes its owner, with a claim, a token and a lease, and gets
// the same owner reply each time it resolves again; every other
// installation is an observer of that owner's claim. Each resolve body is
// kept whole, as sent. A test may put scripted answers ahead of the state
// (script_resolve), say to refuse with 500.
//
// Leases run on the fake's own clock, which only a test moves
// (advance_clock): a claim's lease lasts 30 s from its grant or its last
// heartbeat. Once it lapsed, the next installation to resolve the meeting
// takes it over with a new claim; a released claim is handed over at once,
// and never handed back: the next resolve, its former owner's too, gets a
// new claim.
// POST ".../captures/<claim>/heartbeat" renews the owner's lease (role
// owner, state capturing) or tells a superseded claim's holder it is an
// observer now; ".../release" gives the claim up. Both answer 404 for a
// claim they never granted and 403 for a wrong token (401 comes from the
// cloud's token check; a test scripts 500). Every owner's claim names the
// canonical recording it produces, which observers are told: by default
// "recording-<claim>", public id "pub-<claim>"; the state-backed fake makes
// it a recording of the owner's workspace (make_canonical_recordings), so
// that an observer can read it as the cloud would let it. A meeting keeps
// the canonical recording of its first claim: later claims (a takeover, a
// new claim after a release, a restarted program) record into it too.
// A resolve without "localRecordingId" (a standby probe) records nothing
// and is never granted a claim: unless another installation holds a live
// claim (then it is an observer), it is answered "waiting", with
// "canTakeOver" true once the meeting had an owner who dropped out (its
// lease lapsed unreleased).
//
// FakeCloud installs it in both its modes (FakeCloud::captures()); a test
// in another process moves the clock through the control requests of
// fake_cloud_capture_control.hpp. Safe for
// concurrent use: the fake runs on its own threads.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/net/fake_server.hpp"

namespace ql::test {

struct FakeCaptureMeeting {
  std::string key;
  std::string owner_installation_id;
  std::string claim_id;
  std::string claim_token;
  std::string lease_expires_at;
  std::string capture_mode;
  // On the fake's clock, in seconds.
  long long lease_expires = 0;
  bool released = false;
  std::string canonical_recording_id;
  std::string canonical_recording_public_id;
  // Installations that were told another device captures.
  std::set<std::string> observers;
  bool operator==(const FakeCaptureMeeting&) const = default;
};

// The cloud recording a new claim records into.
struct FakeCanonicalRecording {
  std::string id;
  std::string public_id;
};

class FakeCaptures {
 public:
  // Makes the canonical recording of a claim granted on `resolve` (the
  // owner's request); none keeps the default names.
  using CanonicalMaker =
      std::function<std::optional<FakeCanonicalRecording>(const net::ServerRequest& resolve)>;

  explicit FakeCaptures(std::function<void(std::string method, std::string path, FakeResponder)> route);

  // Every claim granted from now on records into what `maker` makes. It is
  // called under the captures' lock and must not call back into them.
  void make_canonical_recordings(CanonicalMaker maker);

  // The next resolve gets `reply` instead of the state's answer (in the
  // order scripted; the body is still kept).
  void script_resolve(FakeReply reply);
  // Every resolve body so far, in arrival order.
  std::vector<std::string> resolve_bodies() const;
  std::optional<FakeCaptureMeeting> meeting(const std::string& key) const;

  // The next heartbeat or release gets `reply` (in the order scripted).
  void script_heartbeat(FakeReply reply);
  void script_release(FakeReply reply);
  // Every heartbeat's and release's target as sent (the claim segment
  // still encoded) and body, in arrival order.
  std::vector<std::string> heartbeat_targets() const;
  std::vector<std::string> release_targets() const;
  std::vector<std::string> release_bodies() const;
  // Moves the fake's clock on; leases lapse on it.
  void advance_clock(std::chrono::seconds by);
  // The fake's clock, in seconds from its start.
  long long clock_seconds() const;
  // Every meeting resolved so far, in key order.
  std::vector<FakeCaptureMeeting> meetings() const;

  // A POST of ".../captures/<claim>/heartbeat" or ".../release". The
  // capture POSTs below a claim share one route (FakeCaptureStreams owns
  // it), which hands these two here once the cloud's token check passed.
  FakeReply claim_action(const net::ServerRequest& request);

 private:
  FakeReply resolve(const net::ServerRequest& request);
  FakeReply heartbeat(FakeCaptureMeeting* meeting, const std::string& claim_id, const std::string& token);
  FakeReply release(FakeCaptureMeeting* meeting, const std::string& claim_id, const std::string& token);
  // The meeting whose current or earlier claim is `claim_id`, or null.
  FakeCaptureMeeting* meeting_of_claim(const std::string& claim_id);
  void grant(FakeCaptureMeeting& meeting, const std::string& installation, const net::ServerRequest& request);
  std::string instant(long long seconds) const;

  mutable std::mutex mutex_;
  std::deque<FakeReply> scripted_;
  CanonicalMaker canonical_maker_;
  std::vector<std::string> bodies_;
  std::map<std::string, FakeCaptureMeeting> meetings_;
  std::size_t claims_ = 0;
  long long now_ = 0;
  std::deque<FakeReply> scripted_heartbeats_;
  std::deque<FakeReply> scripted_releases_;
  std::vector<std::string> heartbeat_targets_;
  std::vector<std::string> release_targets_;
  std::vector<std::string> release_bodies_;
  // Every claim granted: id -> (meeting key, token).
  std::map<std::string, std::pair<std::string, std::string>> claims_granted_;
};

}  // namespace ql::test
