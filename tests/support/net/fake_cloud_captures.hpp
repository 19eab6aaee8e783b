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
// FakeCloud installs it in both its modes (FakeCloud::captures()). Safe for
// concurrent use: the fake runs on its own threads.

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
  // Installations that were told another device captures.
  std::set<std::string> observers;
  bool operator==(const FakeCaptureMeeting&) const = default;
};

class FakeCaptures {
 public:
  explicit FakeCaptures(std::function<void(std::string method, std::string path, FakeResponder)> route);

  // The next resolve gets `reply` instead of the state's answer (in the
  // order scripted; the body is still kept).
  void script_resolve(FakeReply reply);
  // Every resolve body so far, in arrival order.
  std::vector<std::string> resolve_bodies() const;
  std::optional<FakeCaptureMeeting> meeting(const std::string& key) const;

 private:
  FakeReply resolve(const net::ServerRequest& request);

  mutable std::mutex mutex_;
  std::deque<FakeReply> scripted_;
  std::vector<std::string> bodies_;
  std::map<std::string, FakeCaptureMeeting> meetings_;
  std::size_t claims_ = 0;
};

}  // namespace ql::test
