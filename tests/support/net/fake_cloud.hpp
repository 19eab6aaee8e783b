#pragma once
// A stateful loopback fake of the Quillory cloud, one for every cloud test:
// a single https/wss server (under its own test CA) that answers for every
// cloud host and speaks each service's real wire format:
//
//   identity()  the OpenID Connect identity provider (authorise redirect,
//               token grants, user info)                fake_identity_provider.hpp
//   hasura()    the batch GraphQL endpoint "/v1/graphql" with a handler per
//               operation                               fake_hasura.hpp
//   on_rest()   REST resources under "/v3/rest/": whole, chunked or
//               server-sent-event replies (FakeReply)
//   live()      the live transcription socket           fake_live_transcription.hpp
//   on_rest_websocket()  any other socket under "/v3/rest/"
//   uploads()   the recording upload sessions it holds, with their wire
//               forms                                     fake_upload_sessions.hpp
//   captures()  who captures each meeting (the capture resolve)
//                                                         fake_cloud_captures.hpp
//
// Every request is recorded exactly as it arrived (method, target, headers
// in order, body bytes, connection). Faults can be put on any route: the
// next requests are dropped, answered with a malformed body, delayed, or
// never answered.
//
// Construction points every cloud host at the fake (endpoint overrides,
// restored when it ends); the code under test must trust trust() (for the
// cloud clients: cloud::ScopedCloudHttpClients over a CloudHttpClients
// built with it). Access tokens are checked: Hasura, REST and the sockets
// accept only tokens the fake identity provider issued, unless
// accept_any_token() says otherwise.
//
//   FakeCloud cloud;
//   cloud::ScopedCloudHttpClients clients(std::make_shared<cloud::CloudHttpClients>(cloud.trust()));
//   auto tokens = cloud.identity().issue_tokens();
//   cloud.on_rest("GET", "recorder/credits", FakeReply::json(200, R"({"active":true})"));
//
// The state-backed mode (FakeCloudOptions) serves plain http on
// 127.0.0.1 instead, with no endpoint override: the program's "local"
// environment reaches it through the local API base, which puts the API,
// GraphQL, REST, sockets and identity provider on this one origin. Its
// rows come from a seed (FakeCloudState), the identity provider signs the
// seeded person in, and the operations the state knows are answered from
// its rows (a test may still script any operation over them); its live
// socket sends a final line for every 3 s of audible audio it receives and the
// final line "Hello from the fake cloud." when the stream ends, and its
// file transcription reports the length of the audio it was sent. The
// standalone program ql-fake-cloud
// (tools/fake_cloud/) is this mode.
//
// Both modes take control requests under "/__fake/" (for a fake in another
// process):
//   GET    /__fake/requests  every request so far but the control ones, as
//                            [{method, target, path, query, headers:
//                            [[name, value]...], body}]
//   GET    /__fake/unanswered  ["<method> <path>"...]: the requests no
//                            route answered (each got 404 "no script")
//   POST   /__fake/faults    {"method", "path", "kind": "drop" | "malformed"
//                            | "delay" | "hang" | "hang_after_head",
//                            "delay_ms", "times" (null: every one; default
//                            1)}: as fault()
//   DELETE /__fake/faults    as clear_faults()
//   POST   /__fake/credits, /__fake/live/credits-exhausted: fake_recorder.hpp
//   POST   /__fake/live/lines: live transcript lines on demand,
//          fake_cloud_live_lines.hpp
//   POST   /__fake/captures/clock, GET /__fake/captures/meetings: the
//          capture leases' clock and owners, fake_cloud_capture_control.hpp
//
// Safe for concurrent use: the fake runs on its own threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/endpoint.hpp"
#include "net/tls.hpp"
#include "support/net/fake_cloud_sdk_recordings.hpp"
#include "support/net/fake_cloud_capture_streams.hpp"
#include "support/net/fake_cloud_captures.hpp"
#include "support/net/fake_cloud_state.hpp"
#include "support/net/fake_cloud_templates.hpp"
#include "support/net/fake_cloud_uploads.hpp"
#include "support/net/fake_hasura.hpp"
#include "support/net/fake_identity_provider.hpp"
#include "support/net/fake_live_transcription.hpp"
#include "support/net/fake_recorder.hpp"
#include "support/net/fake_server.hpp"
#include "support/net/fake_upload_sessions.hpp"
#include "support/net/test_ca.hpp"

namespace ql::test {

// The program's cloud hosts (API, custom GraphQL and sign-in, for
// production, staging and the default local stack).
std::vector<std::string> default_cloud_hosts();

// What a fault does to the request it catches.
struct FakeFault {
  enum class Kind {
    Drop,           // the connection is closed without an answer
    Malformed,      // 200 with a body that is not what the route speaks
    Delay,          // the route's own answer, after `delay`
    Hang,           // no answer, the connection held open
    HangAfterHead,  // the route's status and headers, then nothing
  };
  Kind kind = Kind::Drop;
  std::chrono::milliseconds delay{0};

  static FakeFault drop() { return {Kind::Drop}; }
  static FakeFault malformed() { return {Kind::Malformed}; }
  static FakeFault delayed(std::chrono::milliseconds d) { return {Kind::Delay, d}; }
  static FakeFault hang() { return {Kind::Hang}; }
  static FakeFault hang_after_head() { return {Kind::HangAfterHead}; }
};

// The state-backed, plain-http mode.
struct FakeCloudOptions {
  // The port on 127.0.0.1 (0: a free one).
  std::uint16_t port = 0;
  // The rows; none: an empty cloud with FakeUser's person.
  std::optional<FakeCloudState> state;
  // The authorisation request shows a login page (a person's sign-in)
  // instead of signing in at once (a test's).
  bool login_page = false;
};

class FakeCloud {
 public:
  // TLS under the test CA, answering for `hosts` in this process.
  explicit FakeCloud(std::vector<std::string> hosts = default_cloud_hosts());
  // Plain http, state-backed.
  explicit FakeCloud(FakeCloudOptions options);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::uint16_t port() const { return server_->port(); }
  // "http://127.0.0.1:<port>" (https in the TLS mode): the local API base
  // that points the program at the state-backed fake.
  std::string base_url() const { return server_->url(""); }
  // The rows (none in the TLS mode).
  const FakeCloudState* state() const { return state_ ? &*state_ : nullptr; }
  // Trusts the fake's certificate authority.
  net::TlsTrust trust() const { return net::TlsTrust{{ca_.cert_pem()}}; }
  FakeServer& server() { return *server_; }
  // The cloud goes away: every later request meets a refused connection
  // and open sockets are dropped (FakeServer::stop). The endpoint
  // overrides stay, so nothing leaves 127.0.0.1.
  void stop() { server_->stop(); }

  FakeIdentityProvider& identity() { return identity_; }
  FakeHasura& hasura() { return hasura_; }
  FakeLiveTranscription& live() { return *live_; }
  FakeUploadSessions& uploads() { return uploads_; }
  // The stateful upload server over uploads() (fake_cloud_uploads.hpp):
  // served from the start in the state-backed mode; a test in the TLS mode
  // turns it on with this call.
  FakeCloudUploads& serve_uploads();
  // The workspace templates, integrations and workflows (state-backed mode
  // only; a test in the TLS mode builds its own over the fake).
  FakeWorkspaceTemplates* workspace_templates() { return templates_.get(); }
  // The recorder's REST endpoints (credits, file transcription, transform,
  // agent chat): fake_recorder.hpp.
  FakeRecorder& recorder() { return *recorder_; }
  // The SDK recording backend and the cloud's canonical capture
  // (state-backed mode only): fake_cloud_sdk_recordings.hpp.
  FakeCloudSdkRecordings* sdk_recordings() { return sdk_recordings_.get(); }
  // The capture relay, report, control and stream endpoints:
  // fake_cloud_capture_streams.hpp.
  FakeCaptureStreams& capture_streams() { return *capture_streams_; }
  // The capture coordination's resolve: fake_cloud_captures.hpp.
  FakeCaptures& captures() { return *captures_; }

  // Answers `method` "/v3/rest/<path>" (a leading "/" of `path` is
  // dropped). With `require_token`, a request without a token the identity
  // provider issued gets 401 {"message":"Unauthorized"}.
  void on_rest(std::string method, std::string_view path, FakeResponder responder, bool require_token = true);
  void on_rest(std::string method, std::string_view path, FakeReply reply, bool require_token = true);
  // Accepts upgrades on "/v3/rest/<path>" (401 for a refused token).
  void on_rest_websocket(std::string_view path, FakeWsScript script);
  // Tokens are no longer checked anywhere (or are again).
  void accept_any_token(bool accept = true) { accept_any_token_ = accept; }
  bool token_accepted(const net::ServerRequest& request) const;

  // The next `times` requests of `method` `path` (the full path, such as
  // "/v1/graphql") meet `fault`; every one while `times` is none.
  void fault(std::string method, std::string path, FakeFault fault, std::optional<std::size_t> times = 1);
  void clear_faults();

  // Every request so far, in arrival order; or those to one path.
  std::vector<net::ServerRequest> requests() const { return server_->requests(); }
  std::vector<net::ServerRequest> requests_to(std::string_view path) const;

  // "/v3/rest/" + `path` without its leading "/".
  static std::string rest_path(std::string_view path);

 private:
  struct PendingFault {
    FakeFault fault;
    std::optional<std::size_t> remaining;
  };
  // Routes `method` `path` through the fault hooks to `responder`.
  void route(std::string method, std::string path, FakeResponder responder);
  // The fault for this request, if one is waiting (and counts it down).
  std::optional<FakeFault> take_fault(const std::string& method, const std::string& path);
  // The parts both constructors set up once the server listens.
  void start();
  // The "/__fake/" control requests.
  void serve_control();
  // The operations the state answers.
  void serve_state();
  // The recordings' and people's operations (fake_cloud_recordings.cpp).
  void serve_recordings();
  // The workspace search's, calendar's, bot's and chat's (fake_cloud_search.cpp).
  void serve_workspace_search();
  // Recordings made by uploads join the rows (fake_cloud_uploaded_recordings.cpp).
  void serve_uploaded_recordings();
  // So do the canonical recordings of captures claimed (fake_cloud_captured_recordings.cpp).
  void serve_captured_recordings();
  // The signed-in person a request's bearer token stands for.
  std::optional<std::string> subject_of(const net::ServerRequest& request) const;

  TestCa ca_;
  std::atomic<bool> accept_any_token_{false};
  mutable std::mutex faults_mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<PendingFault>> faults_;
  // Goes first when the fake ends: no answer runs once the parts below go.
  std::unique_ptr<FakeServer> server_;
  std::vector<std::unique_ptr<net::ScopedEndpointOverride>> seams_;
  std::optional<FakeCloudState> state_;
  FakeIdentityProvider identity_;
  FakeHasura hasura_;
  std::unique_ptr<FakeLiveTranscription> live_;
  FakeUploadSessions uploads_;
  std::unique_ptr<FakeWorkspaceTemplates> templates_;
  std::unique_ptr<FakeCloudUploads> upload_server_;
  std::unique_ptr<FakeRecorder> recorder_;
  std::unique_ptr<FakeCloudSdkRecordings> sdk_recordings_;
  std::unique_ptr<FakeCaptureStreams> capture_streams_;
  std::unique_ptr<FakeCaptures> captures_;
};

}  // namespace ql::test
