#pragma once
// The fake cloud's capture endpoints of the transcript relay, the
// recording-event reports, the hosted recording control and the canonical
// live-transcript streams, under "/v3/rest/recorder/captures/":
//
//   POST  <claim>/live-transcript              the relay's batches
//   POST  <claim>/recording-events             the recording-event reports
//   POST  <claim>/heartbeat, <claim>/release   handed to FakeCaptures (leases)
//   PATCH <recording>/recording-control        {"state": ...} echoed back
//   PUT   <recording>/live-transcript-activation
//   GET   <recording>/live-transcript, claims/<claim>/live-transcript
//                                              the event stream
//
// Each POST, PATCH and PUT answers 200 unless a status was set for its
// endpoint (403, 404, 500 ...); the bodies are in the fake's request log.
// Every stream GET sends the scripted revisions whose "id:" comes after
// its "Last-Event-ID" (all of them without one), each event in two chunks
// so that a reader must join them, and then ends the body (a disconnect).
// Tokens are not checked here: a test signs in or not through the sign-in
// fakes and the context resolution.
//
// Scriptable from another process through the control routes:
//   POST /__fake/capture-streams/revisions  {"events": [{"id", "data"}]}
//   POST /__fake/capture-streams/status     {"endpoint", "status"}
//
// Safe for concurrent use.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

class FakeCloud;

struct FakeStreamRevision {
  std::string id;    // sent as "id: <id>"; empty: no id line
  std::string data;  // one JSON event
};

class FakeCaptureStreams {
 public:
  // Registers the routes on `cloud` and its control routes.
  explicit FakeCaptureStreams(FakeCloud& cloud);

  // The endpoint's status: "live-transcript", "recording-events",
  // "recording-control", "live-transcript-activation", "stream".
  void set_status(const std::string& endpoint, std::uint16_t status);
  void script_revisions(std::vector<FakeStreamRevision> revisions);

  // The path of a capture endpoint: "/v3/rest/recorder/captures/" + `tail`.
  static std::string path(std::string_view tail);

 private:
  std::uint16_t status_of(const std::string& endpoint) const;
  std::vector<std::string> stream_chunks(const std::optional<std::string>& last_event_id) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::uint16_t> statuses_;
  std::vector<FakeStreamRevision> revisions_;
};

}  // namespace ql::test
