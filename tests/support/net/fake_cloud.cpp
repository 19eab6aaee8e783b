/*
 * Builds one fake cloud out of a loopback server, an identity provider, a GraphQL endpoint and
 * REST, socket and control handlers. A scripted GraphQL or REST request arrives at the server,
 * passes through route(), which first looks for a waiting fault, then through any token check, and
 * ends at its responder. The control endpoints and the sockets are put on the server directly and
 * skip that fault step. Both constructors need the server first, since its port feeds the host
 * overrides or the issuer address, and both end their common set-up in start(). The fault queues
 * are shared by the server's handlers and the test's calls, under one mutex.
 */
#include "support/net/fake_cloud.hpp"
#include "support/net/fake_cloud_capture_views.hpp"
#include "support/net/fake_cloud_live_lines.hpp"

#include "support/net/fake_cloud_capture_control.hpp"
#include "support/net/fake_cloud_collections.hpp"
#include "support/net/fake_cloud_media.hpp"
#include "support/net/fake_cloud_workflows.hpp"

namespace ql::test {

std::vector<std::string> default_cloud_hosts() {
  return {"api.quillory.com",          "api-staging.quillory.com",     "api-local.quillory.com",
          "graphql.quillory.com",      "graphql-staging.quillory.com", "auth.quillory.com",
          "auth-staging.quillory.com", "auth-local.quillory.com"};
}

// The callbacks given to identity_ and hasura_ capture `this` and use server_, which works because
// server_ is declared, and so built, before them. ca_ comes earlier still, as the server is handed
// its address.
FakeCloud::FakeCloud(std::vector<std::string> hosts)
    : server_(std::make_unique<FakeServer>(FakeServerOptions{.ca = &ca_, .names = hosts})),
      identity_([this](std::string method, std::string path,
                       FakeResponder responder) { route(std::move(method), std::move(path), std::move(responder)); },
                "https://auth.quillory.com/realms/quillory"),
      hasura_([this](std::string method, std::string path, FakeResponder responder) {
        route(std::move(method), std::move(path), std::move(responder));
      }) {
  // Each override lasts as long as its entry in seams_, so the hosts keep leading to this port
  // until the fake is destroyed.
  for (auto& host : hosts) seams_.push_back(std::make_unique<net::ScopedEndpointOverride>(host, server_->port()));
  start();
}

// The issuer address is asked of the server, not put together from options.port, because with port
// 0 the real port is known only once the server has been built.
FakeCloud::FakeCloud(FakeCloudOptions options)
    : server_(std::make_unique<FakeServer>(FakeServerOptions{.port = options.port})),
      state_(std::move(options.state)),
      identity_([this](std::string method, std::string path,
                       FakeResponder responder) { route(std::move(method), std::move(path), std::move(responder)); },
                server_->url("/realms/quillory")),
      hasura_([this](std::string method, std::string path, FakeResponder responder) {
        route(std::move(method), std::move(path), std::move(responder));
      }) {
  identity_.set_login_page(options.login_page);
  // This runs before start(), so live_, recorder_ and captures_ are still null while the state's
  // handlers are registered. Anything serve_state() builds may use them only later, when a request
  // is answered.
  if (state_) {
    identity_.set_user(state_->identity());
    serve_state();
  }
  start();
  // A live stream is transcribed as its audio arrives: a final line for
  // every 3 s of audible audio (16 kHz, 16-bit mono), and one more when it
  // ends.
  FakeLiveTranscriptionScript live;
  live.on_close_message = {FakeLiveTranscription::transcript("Hello from the fake cloud.", true)};
  live.as_audio_arrives = {FakeLiveTranscription::transcript("The fake cloud hears you.", true),
                           FakeLiveTranscription::transcript("It transcribes as you speak.", true)};
  // 3 s of 16,000 samples of 2 bytes each is 96,000 bytes for one line.
  live.audio_bytes_per_line = 3 * 16000 * 2;
  // The script can be set only after start(), which creates live_.
  live_->set_script(std::move(live));
}

void FakeCloud::start() {
  // The check runs for each request, so a later accept_any_token() takes effect on handlers that
  // are already registered.
  hasura_.set_authorize([this](const net::ServerRequest& request) { return token_accepted(request); });
  live_ = std::make_unique<FakeLiveTranscription>(
      *server_, [this](const net::ServerRequest& request) { return token_accepted(request); });
  // The recorder and the captures register their endpoints through on_rest() with its default, so
  // these require a token and can be hit by faults.
  recorder_ = std::make_unique<FakeRecorder>([this](std::string method, std::string path, FakeResponder responder) {
    on_rest(std::move(method), path, std::move(responder));
  });
  captures_ = std::make_unique<FakeCaptures>([this](std::string method, std::string path, FakeResponder responder) {
    on_rest(std::move(method), path, std::move(responder));
  });
  serve_captured_recordings();
  live_->set_credit_check([this](const net::ServerRequest& request) {
    return recorder_->transcription_allowed(
        std::string(request.headers.get("x-quillory-organization-key").value_or("")));
  });
  capture_streams_ = std::make_unique<FakeCaptureStreams>(*this);
  serve_capture_views(*this);
  serve_control();
  serve_fake_media(*server_);
}

// This does not look at accept_any_token_: a request let in by that switch may still stand for
// nobody, and the state's handlers then receive nullopt.
std::optional<std::string> FakeCloud::subject_of(const net::ServerRequest& request) const {
  auto token = bearer_token(request);
  if (!token) return std::nullopt;
  return identity_.subject_of(*token);
}

// Call this only when state_ holds a value, since the handlers dereference it unchecked.
void FakeCloud::serve_state() {
  hasura_.on("useGetMyUsers_Query",
             [this](const FakeGraphQlCall& call) { return state_->my_users(subject_of(call.request)); });
  hasura_.on("QuilloryRecorder_Folders",
             [this](const FakeGraphQlCall& call) { return state_->folders(call, subject_of(call.request)); });
  FakeCloudCollections::serve(*this, *state_, [this](const net::ServerRequest& request) { return subject_of(request); });
  serve_recordings();
  serve_workspace_search();
  templates_ = std::make_unique<FakeWorkspaceTemplates>(*this);
  serve_workflow_capabilities(*this);
  sdk_recordings_ = std::make_unique<FakeCloudSdkRecordings>(*this);
  serve_uploads();
  serve_uploaded_recordings();
  // A Collection's sharing is changed through the GraphQL operations
  // (the legacy write mode), which the fake keeps; its capabilities say so.
  on_rest("GET", "sharing/resources/folder/*", [](const net::ServerRequest& request) {
    if (!request.path.ends_with("/capabilities")) return FakeReply::json(404, R"({"message":"Not found"})");
    return FakeReply::json(200, R"({"writeMode":"legacy","canManage":true})");
  });
}

// Creates the upload server on the first call and returns the same one afterwards, so a repeated
// call registers nothing twice.
FakeCloudUploads& FakeCloud::serve_uploads() {
  if (!upload_server_) upload_server_ = std::make_unique<FakeCloudUploads>(*this);
  return *upload_server_;
}

// Must run after live_, recorder_ and captures_ exist, because they are dereferenced here. The
// handlers go on the server directly, so control requests need no token and still work while
// faults are waiting.
void FakeCloud::serve_control() {
  // What a person (or a check) asks to see which of the program's requests
  // the fake had no answer for.
  server_->on("GET", "/__fake/unanswered", [this](const net::ServerRequest&) {
    return FakeReply::json(200, nlohmann::json(server_->unanswered()).dump());
  });
  server_->on("GET", "/__fake/requests", [this](const net::ServerRequest&) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& request : requests()) {
      if (request.path.starts_with("/__fake/")) continue;
      nlohmann::json headers = nlohmann::json::array();
      // Headers go out as pairs in an array, not as an object, which keeps their order and any
      // repeated names.
      for (const auto& header : request.headers) headers.push_back({header.name, header.value});
      out.push_back({{"method", request.method},
                     {"target", request.target},
                     {"path", request.path},
                     {"query", request.query},
                     {"headers", std::move(headers)},
                     {"body", request.body}});
    }
    // Recorded bodies may hold bytes that are not UTF-8, on which a plain dump() throws. The
    // replace handler writes a substitution character instead, so such bytes do not come back
    // exactly.
    return FakeReply::json(200, out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
  server_->on("POST", "/__fake/faults", [this](const net::ServerRequest& request) {
    static const std::map<std::string, FakeFault::Kind, std::less<>> kinds{
        {"drop", FakeFault::Kind::Drop},
        {"malformed", FakeFault::Kind::Malformed},
        {"delay", FakeFault::Kind::Delay},
        {"hang", FakeFault::Kind::Hang},
        {"hang_after_head", FakeFault::Kind::HangAfterHead}};
    const auto refuse = [](std::string why) {
      return FakeReply::json(400, nlohmann::json{{"error", std::move(why)}}.dump());
    };
    // With exceptions off, a body that does not parse gives a discarded value, which is no object,
    // so it meets the same 400 as a JSON array would.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) return refuse("the body must be a JSON object");
    if (!body.contains("method") || !body["method"].is_string() || !body.contains("path") || !body["path"].is_string())
      return refuse("\"method\" and \"path\" are required texts");
    auto kind = kinds.find(body.value("kind", std::string("drop")));
    if (kind == kinds.end()) return refuse("\"kind\" is one of drop, malformed, delay, hang, hang_after_head");
    FakeFault fault{kind->second};
    if (auto delay = body.find("delay_ms"); delay != body.end()) {
      if (!delay->is_number_unsigned()) return refuse("\"delay_ms\" must be a whole number of milliseconds");
      fault.delay = std::chrono::milliseconds(delay->get<std::uint64_t>());
    }
    std::optional<std::size_t> times = 1;
    // Absent means once and null means without end. Zero is refused because take_fault()
    // decrements before it compares, so a count of 0 would wrap round instead of ending.
    if (auto given = body.find("times"); given != body.end()) {
      if (given->is_null())
        times = std::nullopt;
      else if (given->is_number_unsigned() && given->get<std::uint64_t>() > 0)
        times = given->get<std::size_t>();
      else
        return refuse("\"times\" must be a positive whole number or null");
    }
    // The local variable `fault` hides the method of that name, hence `this->`.
    this->fault(body["method"].get<std::string>(), body["path"].get<std::string>(), fault, times);
    return FakeReply::json(200, R"({"ok":true})");
  });
  server_->on("POST", "/__fake/credits", [this](const net::ServerRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("workspace") || !body["workspace"].is_string() ||
        !body.contains("credits") || !body["credits"].is_object())
      return FakeReply::json(400, R"({"error":"\"workspace\" (a text) and \"credits\" (an object) are required"})");
    recorder_->set_credits(body["workspace"].get<std::string>(), body["credits"].dump());
    return FakeReply::json(200, R"({"ok":true})");
  });
  server_->on("POST", "/__fake/live/credits-exhausted", [this](const net::ServerRequest& request) {
    // An empty body counts as {}. Without a usable "index" the notice goes to every connection,
    // and the reply counts the calls that returned true.
    auto body = nlohmann::json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    std::size_t sent = 0;
    if (body.is_object() && body.contains("index") && body["index"].is_number_unsigned()) {
      sent = live_->exhaust_credits(body["index"].get<std::size_t>()) ? 1 : 0;
    } else {
      for (std::size_t i = 0; i < live_->connection_count(); ++i) sent += live_->exhaust_credits(i) ? 1 : 0;
    }
    return FakeReply::json(200, nlohmann::json{{"connections", sent}}.dump());
  });
  serve_capture_controls(*server_, *captures_);
  serve_live_lines(*server_, *live_);
  server_->on("DELETE", "/__fake/faults", [this](const net::ServerRequest&) {
    clear_faults();
    return FakeReply::json(200, R"({"ok":true})");
  });
}

// Left to themselves, members go in reverse order of declaration, which would destroy hasura_,
// identity_ and state_ before server_. Resetting the server here ends it while the objects its
// handlers use still exist.
FakeCloud::~FakeCloud() {
  live_.reset();
  recorder_.reset();
  server_.reset();
  captures_.reset();
}

// Drops all leading slashes, so "recorder/credits" and "//recorder/credits" both give
// "/v3/rest/recorder/credits".
std::string FakeCloud::rest_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return "/v3/rest/" + std::string(path);
}

bool FakeCloud::token_accepted(const net::ServerRequest& request) const {
  if (accept_any_token_) return true;
  auto token = bearer_token(request);
  return token && identity_.is_valid_access_token(*token);
}

void FakeCloud::on_rest(std::string method, std::string_view path, FakeResponder responder, bool require_token) {
  // The token check sits inside the responder that route() wraps, so a fault is taken before it: a
  // request with a bad token also uses up one of the fault's times.
  route(std::move(method), rest_path(path),
        [this, responder = std::move(responder), require_token](const net::ServerRequest& request) {
          if (require_token && !token_accepted(request)) return FakeReply::json(401, R"({"message":"Unauthorized"})");
          return responder(request);
        });
}

void FakeCloud::on_rest(std::string method, std::string_view path, FakeReply reply, bool require_token) {
  on_rest(std::move(method), path, FakeResponder([reply](const net::ServerRequest&) { return reply; }), require_token);
}

void FakeCloud::on_rest_websocket(std::string_view path, FakeWsScript script) {
  // The last argument decides on the upgrade: nullopt lets it go ahead, a reply refuses it.
  // fault() does not reach these sockets, as they bypass route().
  server_->on_websocket(rest_path(path), std::move(script), {},
                        [this](const net::ServerRequest& request) -> std::optional<FakeReply> {
                          if (token_accepted(request)) return std::nullopt;
                          return FakeReply::json(401, R"({"message":"Unauthorized"})");
                        });
}

void FakeCloud::fault(std::string method, std::string path, FakeFault fault, std::optional<std::size_t> times) {
  std::lock_guard lock(faults_mutex_);
  // Faults on one route queue up and are met in the order added. One without a count stays at the
  // front, so those behind it wait until clear_faults().
  faults_[{std::move(method), std::move(path)}].push_back(PendingFault{fault, times});
}

void FakeCloud::clear_faults() {
  std::lock_guard lock(faults_mutex_);
  faults_.clear();
}

std::optional<FakeFault> FakeCloud::take_fault(const std::string& method, const std::string& path) {
  std::lock_guard lock(faults_mutex_);
  auto it = faults_.find({method, path});
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  auto& pending = it->second.front();
  // Copied before the pop, which destroys the entry `pending` refers to. With times 2, the first
  // request leaves 1, the second reaches 0 and removes the entry, and the third finds no fault.
  const FakeFault fault = pending.fault;
  if (pending.remaining && --*pending.remaining == 0) it->second.pop_front();
  return fault;
}

std::vector<net::ServerRequest> FakeCloud::requests_to(std::string_view path) const {
  std::vector<net::ServerRequest> out;
  // requests() returns a copy, so moving entries out of it leaves the server's record whole.
  for (auto& request : requests())
    if (request.path == path) out.push_back(std::move(request));
  return out;
}

void FakeCloud::route(std::string method, std::string path, FakeResponder responder) {
  server_->on(method, path, [this, method, path, responder = std::move(responder)](const net::ServerRequest& request) {
    auto fault = take_fault(method, path);
    if (!fault) return responder(request);
    FakeReply reply;
    switch (fault->kind) {
      case FakeFault::Kind::Drop:
        reply.hang_up = true;
        return reply;
      case FakeFault::Kind::Hang:
        reply.hang = true;
        return reply;
      case FakeFault::Kind::Malformed:
        // The JSON is cut off inside a string, so parsing it fails despite the 200. As with Drop
        // and Hang, the responder does not run, so whatever it would have changed stays as it was.
        return FakeReply::json(200, R"({"unexpected)");
      case FakeFault::Kind::Delay:
        // The responder runs at once and only its reply is held back, so its effects come before
        // the wait. The delays add up: a reply with 50 ms of its own and a fault of 200 ms waits
        // 250 ms.
        reply = responder(request);
        reply.delay += fault->delay;
        return reply;
      case FakeFault::Kind::HangAfterHead:
        reply = responder(request);
        reply.hang_after_head = true;
        return reply;
    }
    return responder(request);
  });
}

}  // namespace ql::test
