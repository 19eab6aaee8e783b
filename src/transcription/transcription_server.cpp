/*
 * Runs a local HTTP server whose "/transcribe" route turns into a WebSocket for live
 * transcription, and tells clients how to reach it. A request passes the Origin guard, then the
 * route's upgrade and secret check, then the connection limit; after that the backend is read from
 * the settings and the socket is handed to handle_transcript_socket. The route's lambdas and the
 * server object share one Shared block with the settings, the secret, the connection count and the
 * loaded model. start() must succeed before clients can connect, and resolve_asr_target gives them
 * the URL together with the secret header.
 */
#include "transcription/transcription_server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

#include <fmt/format.h>

#include "core/logger.hpp"
#include "transcription/server_connection.hpp"

namespace ql::transcription {

// Sends the same description twice: as a bare string in "transcription-error" and as an object
// with level and title in "recorder-toast". A failure of the first is ignored, and a failure of
// the second is logged.
void emit_transcription_setup_error(EventBus& events, std::string_view title, std::string_view description) {
  (void)events.emit("transcription-error", EventBus::Payload(std::string(description)));
  EventBus::Payload toast;
  toast["level"] = "error";
  toast["title"] = std::string(title);
  toast["description"] = std::string(description);
  if (auto r = events.emit("recorder-toast", toast); !r)
    QL_WARN("", "Failed to emit transcription setup toast: {}", r.error().message);
}

// Held through a shared_ptr by the server and by the route lambdas, so it stays alive until the
// last of them lets go. The count is atomic and the model map is guarded by `cache_mutex`.
struct TranscriptionServer::Shared {
  TranscriptionServerConfig config;
  std::string secret;
  // A shared_ptr of its own because each connection's context receives it, so connections draw on
  // one counter instead of starting their own.
  std::shared_ptr<std::atomic<std::uint64_t>> sequence = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<std::size_t> active{0};
  std::mutex cache_mutex;
  std::map<std::filesystem::path, std::shared_ptr<SpeechModel>> models;

  // The mutex stays locked during the load, so two connections asking for the same model at once
  // cause one load, and the second finds it in the map. The price is that a request for another
  // model waits as well.
  Result<std::shared_ptr<SpeechModel>> load_cached(const std::filesystem::path& path) {
    std::lock_guard lock(cache_mutex);
    if (auto it = models.find(path); it != models.end()) return it->second;
    if (!config.engine) return fail("no speech engine in this build");
    // Loaded before the map is cleared, so a failed load leaves the earlier model cached. While a
    // new one loads, both may be in memory, and an evicted model lives on until its last user
    // drops its pointer.
    auto model = QL_TRY(config.engine->load(path));
    models.clear();  // one model at a time: a new one evicts the others
    models.emplace(path, model);
    return model;
  }
};

namespace {

// Draws 32 random bytes and writes each as two hex digits, giving 64 characters that are valid in
// a header. It throws if the random source fails, so the server's constructor then throws too and
// no server exists with a weak secret.
std::string make_transcription_secret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("cannot draw random bytes for the secret");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

// The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Its running time does not depend on where the bytes differ, so a refusal does not show
// how much of a guess was right.
bool transcription_secret_matches(const std::string& expected, std::optional<std::string_view> given) {
  if (!given || given->size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), given->data(), expected.size()) == 0;
}

net::Headers server_plain_text() {
  net::Headers h;
  h.add("Content-Type", "text/plain; charset=utf-8");
  return h;
}

// Gives a connection's slot back on destruction, whichever way the handler ends, an exception
// included. Create it after the count has been raised, as it does not raise it itself.
struct ActiveConnection {
  std::atomic<std::size_t>& count;
  ~ActiveConnection() { count.fetch_sub(1); }
};

}  // namespace

TranscriptionServer::TranscriptionServer(Runtime& runtime, TranscriptionServerConfig config)
    : runtime_(runtime), shared_(std::make_shared<Shared>()) {
  shared_->config = std::move(config);
  // A caller may pass its own inference pool; one is made here when it is left null, so
  // connections can rely on having one.
  if (!shared_->config.inference) shared_->config.inference = std::make_shared<SpeechInferencePool>(2);
  shared_->secret = make_transcription_secret();
}

TranscriptionServer::~TranscriptionServer() { stop(); }

// The guard and the routes are registered before listen(), so no request can arrive ahead of them.
// The new server is stored in `http_` after the port is bound; a failed start therefore leaves
// `http_` as it was.
Result<void> TranscriptionServer::start() {
  auto http = std::make_unique<net::HttpServer>(
      runtime_.executor(), net::ServerOptions{.max_connections = kTranscriptionServerMaxSockets});
  auto shared = shared_;
  Runtime* rt = &runtime_;

  // Pages in a browser always send Origin; the program's own clients never
  // do. Checked on the head of every request.
  http->guard([](const net::ServerRequest& head) -> std::optional<net::ServerRefusal> {
    if (head.headers.get("Origin")) return net::ServerRefusal{403, "Forbidden"};
    return std::nullopt;
  });
  http->route("GET", "/health", [](const net::ServerRequest&, net::ServerExchange& ex) -> Task<void> {
    co_await ex.respond(200, server_plain_text(), "OK");
  });
  net::RouteOptions transcribe_options;
  transcribe_options.guard = [shared](const net::ServerRequest& head) -> std::optional<net::ServerRefusal> {
    // A plain request gets 400 before the secret is looked at; an upgrade with a missing or wrong
    // secret gets 403 and a log line.
    if (!head.is_websocket_upgrade) return net::ServerRefusal{400, "Expected a WebSocket upgrade"};
    if (!transcription_secret_matches(shared->secret, head.headers.get(kTranscriptionSecretHeader))) {
      QL_WARN("[TranscriptServer]", "Refused a connection without the server's secret");
      return net::ServerRefusal{403, "Forbidden"};
    }
    return std::nullopt;
  };
  http->route("GET", "/transcribe", [shared, rt](const net::ServerRequest&, net::ServerExchange& ex) -> Task<void> {
    // fetch_add gives the count before this connection: with a limit of 2, the values 0 and 1 go
    // on and 2 is refused. Raising first and checking after means that two simultaneous requests
    // cannot both take the last slot. A refused request has to lower the count by hand, because
    // `held` does not exist yet.
    if (shared->active.fetch_add(1) >= shared->config.max_connections) {
      shared->active.fetch_sub(1);
      QL_WARN("[TranscriptServer]", "Refused a connection: {} already open", shared->config.max_connections);
      co_await ex.respond(503, server_plain_text(), "Too many transcription connections");
      co_return;
    }
    ActiveConnection held{shared->active};
    // Read anew for each connection, so a changed setting applies from the next connection on.
    auto backend = transcription_backend_from_settings(shared->config.read_setting);
    const std::string bar = "[TranscriptServer] " + std::string(40, '=');
    QL_INFO("", "{}", bar);
    QL_INFO("[TranscriptServer]", "STARTING CONNECTION WITH BACKEND: {}", backend_debug_text(backend));
    QL_INFO("", "{}", bar);
    std::optional<std::filesystem::path> model_path;
    // Other backends need no local model, so no search is made for them. A missing model does not
    // refuse the connection: the socket is still accepted and its handler receives an empty path.
    if (backend.kind == TranscriptionBackendKind::Whisper) {
      if (shared->config.find_model) model_path = shared->config.find_model();
      if (model_path)
        QL_INFO("", "Found Whisper model");
      else
        QL_WARN("", "No Whisper model found. Please download one from Settings → Models");
      if (!model_path && shared->config.events && shared->config.missing_model_message)
        emit_transcription_setup_error(*shared->config.events, "No transcription model",
                                       shared->config.missing_model_message());
    }
    net::WsOptions socket_options;
    socket_options.max_message_bytes = kTranscriptionMessageLimit;
    socket_options.receive_queue = 16;
    // The queue is bounded by bytes as well as by count, since 16 messages of the largest size
    // would take eight times this much memory.
    socket_options.receive_queue_bytes = 2 * kTranscriptionMessageLimit;
    auto ws = co_await ex.accept_websocket({}, socket_options);
    // When the upgrade fails there is no socket to serve, and leaving here frees the slot through
    // `held`.
    if (!ws) co_return;
    // Filled by position, so the order must match the fields of ServerConnectionContext. The load
    // function captures `shared`, which keeps the model cache alive for as long as the connection
    // may use it.
    ServerConnectionContext ctx{rt->clock(),
                                shared->config.events,
                                shared->config.read_setting,
                                shared->config.inference,
                                shared->config.remote,
                                shared->config.find_model,
                                [shared](const std::filesystem::path& p) { return shared->load_cached(p); },
                                shared->sequence};
    // Awaited rather than started on the side, so the connection counts as active until its socket
    // handler has finished.
    co_await handle_transcript_socket(std::move(*ws), std::move(ctx), std::move(backend), std::move(model_path));
  }, std::move(transcribe_options));

  auto bound = http->listen(shared_->config.port);
  // The bind error goes back to the caller as plain text, and the local `http` with its routes is
  // destroyed on return.
  if (!bound) return fail(bound.error().message);
  QL_INFO("", "Starting transcription server on 127.0.0.1:{}", *bound);
  http_ = std::move(http);
  return {};
}

void TranscriptionServer::stop() {
  // Does nothing before a successful start, so the destructor can call it in any state.
  if (http_) http_->stop();
}

// Before a successful start this is the configured port, which may be 0; afterwards the HTTP
// server itself is asked.
std::uint16_t TranscriptionServer::port() const { return http_ ? http_->port() : shared_->config.port; }

const std::string& TranscriptionServer::secret() const { return shared_->secret; }

std::string TranscriptionServer::transcribe_url() const {
  return fmt::format("ws://127.0.0.1:{}/transcribe", port());
}

std::size_t TranscriptionServer::active_connections() const { return shared_->active.load(); }

void TranscriptionServer::clear_model_cache() {
  // The same mutex that load_cached holds, so this waits for a load in progress. Connections
  // already using a model keep it through their own pointer.
  std::lock_guard lock(shared_->cache_mutex);
  shared_->models.clear();
}

std::string RunningTranscriptionServer::address() const {
  return fmt::format("127.0.0.1:{}", server ? server->port() : 0);
}

Result<AsrTarget> resolve_asr_target(const RunningTranscriptionServer* local) {
  // A set variable wins over the local server, which then need not be running, and the target
  // carries no secret header because that secret belongs to the local server.
  if (const char* env = std::getenv("TRANSCRIBE_WS_URL")) return AsrTarget{env, {}};
  if (!local || !local->server) return fail("The local transcription server is not running");
  AsrTarget t{local->server->transcribe_url(), {}};
  t.headers.add(kTranscriptionSecretHeader, local->server->secret());
  return t;
}

Result<std::shared_ptr<TranscriptionServer>> start_local_transcription_server(
    Runtime& runtime, TranscriptionServerConfig config, EventBus& events,
    std::atomic<bool>* live_transcript_incomplete) {
  // Copied now because `config` is moved into the server on the next line, while the failure
  // report still needs the port.
  const auto port = config.port;
  auto server = std::make_shared<TranscriptionServer>(runtime, std::move(config));
  auto started = server->start();
  if (started) return server;
  QL_ERROR("[TranscriptServer]", "Local transcription server could not start: {}", started.error().message);
  report_live_transcription_unavailable(events, port, live_transcript_incomplete);
  return std::unexpected(started.error());
}

std::string live_transcription_unavailable_text(std::uint16_t port) {
  constexpr std::string_view kAfterwards =
      "Live transcription is off for this recording; the saved audio will be transcribed afterwards.";
  // Port 0 asks the system for any free port, so there is no particular number to name in the
  // message.
  if (port == 0) return fmt::format("The local transcription server could not start. {}", kAfterwards);
  return fmt::format("The local transcription server could not use port {}: another program holds it. {}", port,
                     kAfterwards);
}

void report_live_transcription_unavailable(EventBus& events, std::uint16_t port,
                                           std::atomic<bool>* live_transcript_incomplete) {
  // Set before the events go out, so whoever reacts to them already finds the flag raised. A null
  // pointer means that the caller keeps no such flag.
  if (live_transcript_incomplete) live_transcript_incomplete->store(true);
  emit_transcription_setup_error(events, kLiveTranscriptionUnavailableTitle, live_transcription_unavailable_text(port));
}

}  // namespace ql::transcription
