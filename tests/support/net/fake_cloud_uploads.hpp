#pragma once
// The fake cloud's recording upload server, stateful like the real one:
//
//   POST   /v3/rest/recordings                   creates a cloud recording for
//          an externalId, or answers 409 "recording-external-id-conflict"
//          with the id already made for it
//   POST   /v3/rest/recordings/<id>/uploads      opens a session (uploads())
//          whose bytes go to "<base>/__fake-upload/<upload id>"
//   PUT    /__fake-upload/<upload id>            assembles the bytes by
//          "Content-Range: bytes a-b/total" (a piece must start where the
//          held bytes end); 308 with "Range: bytes=0-<last held>" until the
//          total is held, then 200; the probe "bytes */total" answers the
//          same without a body
//   GET    /v3/rest/recordings/<id>/uploads/<upload id>  the status:
//          "uploading" until every byte is held, then `processing_polls`
//          replies "processing", then the final phase ("ready" with the
//          recording's id unless set_final_phase says otherwise)
//   DELETE /v3/rest/recordings/<id>/uploads/<upload id>  takes the session
//          away (404 for one it does not hold)
//   PUT    /v3/rest/sharing/resources/recording/<id>/public-link  turns the
//          recording's public link on: {"publicLink":{"enabled":true,"url":
//          "<base>/share/<id>"}}
//
// A fault hook catches the next piece: cut_next_put keeps only the first
// bytes of its body and closes the connection without an answer (a
// connection cut mid-piece, the server holding what arrived);
// stall_next_put keeps them and never answers (a host gone silent);
// fail_next_put answers a status and keeps nothing; hold_next_put keeps the
// piece and answers it only after a while; lie_about_next_session
// makes the session of the next piece answer 200 to each of its pieces,
// keep none of their bytes and still report the upload processed and
// "ready" (its probe tells the truth: nothing held). Each fault may let
// pieces go by first (`after_pieces`, "afterPieces"): those are taken and
// answered as usual, and the fault catches the piece after them. drop_sessions takes
// every session away, as the cloud does with one it drops and with all of
// them in a reset: each then answers 404, as one it never held. For a fake
// in another process the same goes through
//   GET  /__fake/uploads          [{uploadId, recordingId, declaredSize,
//                                   received, sha256, phase, deleted}]
//   POST /__fake/uploads/faults   {"kind": "cut" | "stall", "keepBytes": n},
//                                 {"kind": "fail", "status": n},
//                                 {"kind": "hold", "delayMs": n} or
//                                 {"kind": "lie"}, each with an optional
//                                 "afterPieces": n
//   POST /__fake/uploads/drop     drop_sessions()
//
// REST requests need a token the fake accepts (FakeCloud::token_accepted);
// the piece address authorises itself. Safe for concurrent use.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/nlohmann.hpp"
#include "net/http_server.hpp"

namespace ql::test {

class FakeCloud;

class FakeCloudUploads {
 public:
  // Registers the routes on `cloud`, whose uploads() keeps the sessions.
  explicit FakeCloudUploads(FakeCloud& cloud);

  // Status replies of "processing" before the final phase (default 1).
  void set_processing_polls(std::size_t polls);
  // The final phase and its error code (default "ready", none).
  void set_final_phase(std::string phase, std::optional<std::string> error_code = std::nullopt);
  // Called with each request that made a new cloud recording, and its id.
  void on_recording_created(std::function<void(const net::ServerRequest&, const std::string&)> hook);
  // The next piece with a body keeps its first `keep_bytes` and is never
  // answered.
  void cut_next_put(std::uint64_t keep_bytes, std::uint64_t after_pieces = 0);
  // The next piece with a body keeps its first `keep_bytes` and is never
  // answered, the connection left open.
  void stall_next_put(std::uint64_t keep_bytes, std::uint64_t after_pieces = 0);
  // The session of the next piece with a body takes its pieces without
  // keeping them and reports itself ready.
  void lie_about_next_session(std::uint64_t after_pieces = 0);
  // The next piece with a body is answered `status` and keeps nothing.
  void fail_next_put(std::uint16_t status, std::uint64_t after_pieces = 0);
  // The next piece with a body is kept and answered as any other, `delay`
  // after all its bytes arrived (a cloud slow to take a piece).
  void hold_next_put(std::chrono::milliseconds delay, std::uint64_t after_pieces = 0);
  // Every session so far is taken away (404 from now on).
  void drop_sessions();

  // A cloud recording made earlier for `external_id` (a create answers 409
  // with `id`).
  void add_recording(std::string external_id, std::string id);
  // The recordings created so far, by externalId.
  std::map<std::string, std::string> recordings_by_external_id() const;
  // The sessions as GET /__fake/uploads lists them.
  nlohmann::json summary() const;

 private:
  struct PutFault {
    enum class Kind { cut, stall, fail, lie, hold } kind = Kind::cut;
    std::uint64_t keep_bytes = 0;
    std::uint16_t status = 500;
    std::chrono::milliseconds hold{0};
    std::uint64_t after_pieces = 0;  // pieces with a body let go by first
  };
  void arm(PutFault fault);
  std::optional<PutFault> take_put_fault();
  bool lying(const std::string& upload_id) const;
  // Counts one status request of a complete session; true while it still
  // reports "processing".
  bool still_processing(const std::string& upload_id);

  FakeCloud& cloud_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> by_external_id_;
  std::function<void(const net::ServerRequest&, const std::string&)> on_created_;
  std::map<std::string, std::size_t> status_polls_;
  std::size_t processing_polls_ = 1;
  std::string final_phase_ = "ready";
  std::optional<std::string> final_error_code_;
  std::optional<PutFault> put_fault_;
  std::set<std::string> lying_sessions_;
  std::size_t created_ = 0;
};

}  // namespace ql::test
